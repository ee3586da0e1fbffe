// What a session's real callback object costs a scan: the same cloud-assisted scan of the
// mixed tree (ZIPs, local threats, cloud verdicts) reported to a session's callback (its
// sampler running, status and progress asked for ten times a second from another thread,
// the event log open) and, as the floor, to the engine kit's empty callback. Once as a
// folder session and once as a full-disk session, whose scan type makes the callback
// track each file's drive and its size on disk (the scanned folder is the same). Each on
// the two shapes of the tree: flat folders, and nested ones as on a real disk.
//
// The folder session also gives the event log's share of the scan's time: the records the
// scan wrote, times one record's cost measured in the same repetitions, over the scan's
// seconds. Both callbacks are reached through the same timing relay, which gives the
// time spent in the begin and end events within the scan itself.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_support/engine_scan.h"
#include "bench_support/event_log_records.h"
#include "bench_support/interleaved_ratio.h"
#include "bench_support/scan_tree.h"
#include "bench_support/session_callback.h"
#include "callback/scan_event_log.h"
#include "scan/scan_access_for_testing.h"
#include "support/event_log_writes.h"
#include "support/engine_kit/empty_callback.h"
#include "support/engine_kit/loaded_engine.h"

namespace zel {
namespace {

constexpr int kRepetitions = 11;
constexpr int kMaxRepetitions = 31;  // while the spread cannot tell the goal's side

constexpr int kFiles = bench::MixedScanTree::kFiles;
constexpr int kTimedRecords = 400;  // per repetition, for one record's cost

// One tree and one engine for the whole run.
struct ScanWorld {
    ScanWorld()
        : tree(L"callback-bench"), engine(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree.Data()) {}
    std::wstring LogPath() const { return tree.Path(L"bench.evl"); }
    bench::MixedScanTree tree;
    engine_kit::LoadedEngine engine;
};

ScanWorld& World() {
    static ScanWorld world;
    return world;
}

// The scanned folder of the tree of that shape; the nested tree is written when a row first
// needs it.
std::wstring ScannedOf(bench::TreeShape shape) {
    if (shape == bench::TreeShape::kFlat) return World().tree.Scanned();
    static const bench::MixedScanTree nested(L"callback-bench-nested", bench::TreeShape::kNested);
    return nested.Scanned();
}

enum class SessionKind { kFolder, kFullDisk };

// The folder session is held to the sessions' goal, the full-disk one to its own.
bench::Goal GoalOf(SessionKind kind) {
    return {bench::Goal::kAtLeast, kind == SessionKind::kFolder ? 0.97 : 0.95};
}

// Hands the engine's events to a callback and sums the seconds of its begin and end
// events. It lives on the stack of a scan that is closed before it goes.
class TimedRelay final : public Dov::IDovScanCallBack, public Dov::IDovNetDetectCallBack {
public:
    TimedRelay(Dov::IDovScanCallBack* scan, Dov::IDovNetDetectCallBack* net) : scan_(scan), net_(net) {}
    double beginSeconds = 0, endSeconds = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnScanError(HRESULT code, DWORD a, DWORD b, DWORD c, DWORD d) override {
        return scan_->OnScanError(code, a, b, c, d);
    }
    HRESULT STDMETHODCALLTYPE OnObjectBegin(Dov::IDovScanObject* object) override {
        const double start = bench::Now();
        const HRESULT hr = scan_->OnObjectBegin(object);
        beginSeconds += bench::Now() - start;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE OnObjectEnd(Dov::IDovScanObject* object) override {
        const double start = bench::Now();
        const HRESULT hr = scan_->OnObjectEnd(object);
        endSeconds += bench::Now() - start;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CheckObjectError(Dov::IDovScanObject* object) override {
        return scan_->CheckObjectError(object);
    }
    HRESULT STDMETHODCALLTYPE RecheckObjectError(Dov::IDovScanObject* object) override {
        return scan_->RecheckObjectError(object);
    }
    HRESULT STDMETHODCALLTYPE OnNetDetectQueued(DWORD n) override { return net_->OnNetDetectQueued(n); }
    HRESULT STDMETHODCALLTYPE OnNetDetectProgress(DWORD a, DWORD b) override { return net_->OnNetDetectProgress(a, b); }
    HRESULT STDMETHODCALLTYPE OnNetDetectResults(Dov::IDovScanObject** items, DWORD count) override {
        return net_->OnNetDetectResults(items, count);
    }
    HRESULT STDMETHODCALLTYPE OnNetDetectFailed(DWORD a, DWORD b) override { return net_->OnNetDetectFailed(a, b); }

private:
    Dov::IDovScanCallBack* scan_;
    Dov::IDovNetDetectCallBack* net_;
};

// Per repetition, the seconds of each callback's begin and end events within its scan.
struct EventSeconds {
    std::vector<double> begin, end;
    void Add(const TimedRelay& relay) {
        begin.push_back(relay.beginSeconds);
        end.push_back(relay.endSeconds);
    }
};

// The scan of the tree through the relay; answers its seconds, or -1.
double RelayedScanSeconds(const std::wstring& scanned, Dov::IDovScanCallBack* scan, Dov::IDovNetDetectCallBack* net,
                          EventSeconds& events) {
    TimedRelay relay(scan, net);
    bool ran = false;
    const double seconds = bench::Seconds([&] {
        ran = bench::RunEngineScan(World().engine.Tasks(), scanned, &relay, &relay, bench::CloudVerdicts::kOn);
    });
    events.Add(relay);
    return ran ? seconds : -1;
}

double SessionScanSeconds(SessionKind kind, const std::wstring& scanned, EventSeconds& events) {
    bench::SessionCallback session;
    if (!session.Make()) return -1;
    session.query->SetAutoClean(0);
    if (kind == SessionKind::kFullDisk) {
        session.query->SetScanType(kFullDiskScanType);
        session.query->SetDriveList({scanned.substr(0, 3)});
        session.query->SetEstimatedFileCount(kFiles);
    }
    session.query->MarkStartTime();
    bench::StatusPoller poller(session.query.get());
    return RelayedScanSeconds(scanned, session.scan.get(), session.net.get(), events);
}

double EmptyScanSeconds(const std::wstring& scanned, EventSeconds& events) {
    engine_kit::EmptyCallback callback;
    return RelayedScanSeconds(scanned, &callback, &callback, events);
}

// A typical record of a scan's threat, written through the process-wide log.
double TimedRecordsSeconds() {
    const std::wstring file = World().tree.Scanned() + L"\\d7\\f1450.zip>>c.txt";
    return bench::Seconds([&] {
        for (int i = 0; i < kTimedRecords; ++i) {
            WriteThreatRecord(ScanEventLog::Instance(), file.c_str(), L"EICAR-Test-File", L"\u672a\u5904\u7406",
                              L"\u53d1\u73b0\u75c5\u6bd2");
        }
    });
}

void BM_CallbackAgainstEmpty(benchmark::State& state) {
    const SessionKind kind = state.range(0) == 0 ? SessionKind::kFolder : SessionKind::kFullDisk;
    const bench::TreeShape shape = state.range(1) == 0 ? bench::TreeShape::kFlat : bench::TreeShape::kNested;
    if (!World().engine.Ready()) return state.SkipWithError("dov.dll did not load");
    const std::wstring scanned = ScannedOf(shape);
    const std::wstring log = World().LogPath();
    DeleteFileW(log.c_str());
    test::MoveEventLog(log);
    ScanEventLog::Instance().TakeUse();  // the session's use, as its manager holds one
    std::vector<double> scanRecords;
    EventSeconds emptyEvents, sessionEvents;
    const auto ratio = [](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kSpeed, s[1], kFiles, s[0], kFiles);
    };
    const auto seconds = bench::InterleaveUntilResolved(
        state, {[&] { return EmptyScanSeconds(scanned, emptyEvents); },
                [&] {
                    const int before = bench::CountEventLogRecords(log);
                    const double scan = SessionScanSeconds(kind, scanned, sessionEvents);
                    scanRecords.push_back(bench::CountEventLogRecords(log) - before);
                    return scan;
                },
                TimedRecordsSeconds},
        ratio, GoalOf(kind), kMaxRepetitions);
    ScanEventLog::Instance().GiveBackUse();
    if (seconds.empty()) return;
    const std::vector<double>& empty = seconds[0];
    const std::vector<double>& session = seconds[1];
    bench::ReportRate(state, "empty_files_per_s", empty, kFiles);
    bench::ReportRate(state, "session_files_per_s", session, kFiles);
    bench::ReportRatio(state, "ratio", ratio(seconds));
    bench::ReportVerdict(state, "ratio", ratio(seconds), GoalOf(kind), session.size());
    // The events' own time per file within the scans (the relay's timing in both).
    const auto usPerFile = [](const std::vector<double>& s) { return 1e6 * bench::Median(s) / kFiles; };
    state.counters["session_begin_us"] = usPerFile(sessionEvents.begin);
    state.counters["session_end_us"] = usPerFile(sessionEvents.end);
    state.counters["empty_begin_us"] = usPerFile(emptyEvents.begin);
    state.counters["empty_end_us"] = usPerFile(emptyEvents.end);
    // The log's share, in percent of the session's scan, per repetition.
    std::vector<double> shares;
    for (size_t i = 0; i < session.size(); ++i) {
        shares.push_back(100.0 * scanRecords[i] * (seconds[2][i] / kTimedRecords) / session[i]);
    }
    state.counters["log_records_per_scan"] = bench::Median(scanRecords);
    state.counters["log_us_per_record"] = 1e6 * bench::Median(seconds[2]) / kTimedRecords;
    state.counters["log_percent"] = bench::Median(shares);
    state.counters["log_percent_max"] = *std::max_element(shares.begin(), shares.end());
}
// Both sessions on both shapes of the tree.
void SessionsOnBothShapes(benchmark::internal::Benchmark* runs) {
    runs->ArgNames({"full_disk", "nested"});
    for (int nested : {0, 1}) {
        for (int fullDisk : {0, 1}) runs->Args({fullDisk, nested});
    }
}

BENCHMARK(BM_CallbackAgainstEmpty)
    ->Apply(SessionsOnBothShapes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRepetitions)
    ->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
