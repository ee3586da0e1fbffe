// What a session's real callback object spends on one plain file: the engine's begin
// and end events of clean files, on the engine kit's objects (each with the process and
// format records the stand-in engine gives a plain file), with the session's sampler
// running, judged against a bare open, read and close of the same small file: the work
// for which the engine calls the two events. Each file's open, read and close comes
// first, as in a scan, so that the events meet the caches as a scan leaves them; it and
// each of the two events are timed on their own. The object is made before and released
// after; the bench keeps each object until the next file has begun, so that its end
// (the engine's work, whichever callback holds its last reference) is timed in neither
// callback's events. The engine
// kit's empty callback, timed the same way, gives what the timing itself costs.
//
// A folder session, and a full-disk session, whose begin event also reads the file's
// size on disk and enters its drive.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/win_handles.h"
#include "bench_support/interleaved_ratio.h"
#include "bench_support/session_callback.h"
#include "callback/progress_state.h"
#include "support/engine_kit/empty_callback.h"
#include "support/engine_kit/fake_scan_object.h"
#include "support/engine_kit/test_tree.h"

namespace zel {
namespace {

constexpr int kRepetitions = 21;
constexpr int kFiles = 4000;  // events of this many files per repetition

using engine_kit::FakeScanObject;
using FileObjects = std::vector<ComRef<FakeScanObject>>;

struct EventWorld {
    EventWorld() : tree(L"callback-events-bench") { file = tree.Write(L"scan\\small.txt", std::string(700, 'c')); }
    engine_kit::TestTree tree;
    std::wstring file;
};

EventWorld& World() {
    static EventWorld world;
    return world;
}

ComRef<FakeScanObject> MakeFileObject(const std::wstring& file) {
    ComRef<FakeScanObject> object = FakeScanObject::Make(Dov::kObjectKindFile, file);
    object->process.present = true;
    object->process.SetPath(file);
    object->format.present = true;
    object->format.record.size = sizeof(Dov::FileFormatRecord);
    object->format.record.formatClass = Dov::kFormatSingle;
    return object;
}

// Opens, reads and closes the file as the engine does.
void OpenReadClose(const std::wstring& file) {
    char buffer[4096];
    UniqueFileHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    DWORD got = 0;
    if (handle) ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr);
    benchmark::DoNotOptimize(buffer[0]);
}

// The seconds of one repetition's parts, summed over its files.
struct FileSeconds {
    double bare = 0, begin = 0, end = 0;
};

FileSeconds RunFiles(Dov::IDovScanCallBack* scan) {
    const std::wstring& file = World().file;
    FileSeconds sum;
    ComRef<FakeScanObject> previous;
    for (int i = 0; i < kFiles; ++i) {
        ComRef<FakeScanObject> object = MakeFileObject(file);
        const double start = bench::Now();
        OpenReadClose(file);
        const double opened = bench::Now();
        scan->OnObjectBegin(object.get());
        const double begun = bench::Now();
        scan->OnObjectEnd(object.get());
        const double ended = bench::Now();
        sum.bare += opened - start;
        sum.begin += begun - opened;
        sum.end += ended - begun;
        previous = std::move(object);
    }
    return sum;
}

// Every repetition's parts, for one callback.
struct RunSeconds {
    std::vector<double> bare, begin, end, events;
    double Add(const FileSeconds& run) {
        bare.push_back(run.bare);
        begin.push_back(run.begin);
        end.push_back(run.end);
        events.push_back(run.begin + run.end);
        return run.bare + run.begin + run.end;
    }
};

double SessionFiles(bool fullDisk, RunSeconds& out) {
    bench::SessionCallback session;
    if (!session.Make()) return -1;
    session.query->SetAutoClean(0);
    if (fullDisk) {
        session.query->SetScanType(kFullDiskScanType);
        session.query->SetDriveList({World().file.substr(0, 3)});
        session.query->SetEstimatedFileCount(kFiles);
    }
    session.query->MarkStartTime();
    return out.Add(RunFiles(session.scan.get()));
}

double EmptyFiles(RunSeconds& out) {
    engine_kit::EmptyCallback callback;
    return out.Add(RunFiles(&callback));
}

// Per repetition: a / b in percent.
bench::RatioSpread PercentOf(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> percents;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (b[i] > 0) percents.push_back(100.0 * a[i] / b[i]);
    }
    return bench::Spread(percents);
}

double UsPerFile(const std::vector<double>& seconds) { return 1e6 * bench::Median(seconds) / kFiles; }

void BM_CallbackEventsPerFile(benchmark::State& state) {
    const bool fullDisk = state.range(0) != 0;
    OpenReadClose(World().file);  // a warm cache for every repetition
    RunSeconds empty, session;
    const bench::Goal goal{bench::Goal::kAtMost, 3.0};  // percent of the file work
    const auto share = [&](const std::vector<std::vector<double>>&) { return PercentOf(session.events, session.bare); };
    const auto seconds = bench::InterleaveUntilResolved(state, {[&] { return EmptyFiles(empty); },
                                                                [&] { return SessionFiles(fullDisk, session); }},
                                                        share, goal, 3 * kRepetitions);
    if (seconds.empty()) return;
    state.counters["bare_us_per_file"] = UsPerFile(session.bare);
    state.counters["empty_events_us_per_file"] = UsPerFile(empty.events);
    state.counters["session_events_us_per_file"] = UsPerFile(session.events);
    state.counters["begin_us_per_file"] = UsPerFile(session.begin);
    state.counters["end_us_per_file"] = UsPerFile(session.end);
    // The events against the open, read and close of the same repetition's files.
    bench::ReportRatio(state, "percent_of_bare", PercentOf(session.events, session.bare));
    bench::ReportVerdict(state, "percent_of_bare", share(seconds), goal, session.events.size(), "%");
    bench::ReportRatio(state, "empty_percent_of_bare", PercentOf(empty.events, empty.bare));
}
BENCHMARK(BM_CallbackEventsPerFile)
    ->Apply(bench::FolderAndFullDiskSessions)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRepetitions)
    ->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
