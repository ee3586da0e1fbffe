// One scan session's whole life through the session manager (create, append a folder of
// 20,000 files, start, poll the status ten times a second until the task has finished,
// close), against the floor: the same engine scanning the same folder with a callback
// that does nothing. The two are interleaved; the counters give the median files per
// second of each, the median ratio with its spread, and the share of the session's life
// spent in status queries.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench_support/engine_scan.h"
#include "bench_support/interleaved_ratio.h"
#include "callback/scan_event_log.h"
#include "scan/scan_access_for_testing.h"
#include "support/engine_kit/empty_callback.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/test_tree.h"
#include "scan/scan_session_manager.h"

namespace zel {
namespace {

constexpr int kFiles = 20000;
constexpr int kRepetitions = 5;
constexpr DWORD kPollMilliseconds = 100;

using engine_kit::EmptyCallback;

// One tree, one engine and one manager on it for the whole run.
struct SessionWorld {
    SessionWorld()
        : tree(L"session-bench"), engine(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree.Folder(L"data")) {
        for (int i = 0; i < kFiles; ++i) {
            tree.Write(L"scan\\d" + std::to_wstring(i / 500) + L"\\f" + std::to_wstring(i) + L".txt",
                       "clean file " + std::to_string(i));
        }
        ready = engine.Ready() && manager.InitOnPlatform(engine.Platform()) == 0;
        test::MoveEventLog(tree.Path(L"bench.evl"));  // the manager's own log, in the tree instead
    }
    engine_kit::TestTree tree;
    engine_kit::LoadedEngine engine;
    ScanSessionManager manager;
    bool ready = false;
};

SessionWorld& World() {
    static SessionWorld world;
    return world;
}

using bench::Now;

// The floor: the engine's own scan of the folder, nothing done per object.
double EmptyScanSeconds() {
    EmptyCallback callback;
    bool ran = false;
    const double seconds = bench::Seconds([&] {
        ran = bench::RunEngineScan(World().engine.Tasks(), {World().tree.Path(L"scan")}, &callback, &callback,
                                   bench::CloudVerdicts::kOff);
    });
    return ran ? seconds : -1;
}

struct SessionLife {
    double seconds = 0;
    double pollSeconds = 0;  // inside the status queries
};

// A client's session: create, append, start, poll at 10 Hz until state 4, close.
SessionLife SessionLifeSeconds(bool& ok) {
    ScanSessionManager& manager = World().manager;
    SessionLife life;
    const double start = Now();
    ScanSessionBlock block;
    ScanSessionHandle handle;
    ScanTarget target;
    target.TargetType = kServiceTargetFolder;
    target.TargetName = World().tree.Path(L"scan");
    target.TargetId = 1;
    ok = manager.CreateScanSession(block, nullptr, FALSE, kPlainSessionType, &handle) == 0 &&
         manager.AppendScanSessionTarget(handle, target) == 0 && manager.StartScanSession(handle) == 0;
    for (bool finished = !ok; !finished;) {
        Sleep(kPollMilliseconds);
        ScanSessionStatus status;
        const double asked = Now();
        const HRESULT answer = manager.QueryScanSessionStatus(handle, &status);
        life.pollSeconds += Now() - asked;
        finished = answer != 0 || status.SessionStatus == Dov::kTaskFinished;
        ok = ok && answer == 0;
    }
    ok = manager.CloseScanSession(handle) == 0 && ok;
    life.seconds = Now() - start;
    return life;
}

void BM_SessionLifeAgainstEngineScan(benchmark::State& state) {
    if (!World().ready) {
        state.SkipWithError("the engine or the manager did not start");
        return;
    }
    std::vector<double> pollShares;
    const auto ratio = [](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kSpeed, s[1], kFiles, s[0], kFiles);
    };
    const bench::Goal goal{bench::Goal::kAtLeast, 0.97};
    const auto seconds = bench::InterleaveUntilResolved(state, {EmptyScanSeconds, [&] {
                                                                    bool ok = true;
                                                                    const SessionLife life = SessionLifeSeconds(ok);
                                                                    pollShares.push_back(100.0 * life.pollSeconds / life.seconds);
                                                                    return ok ? life.seconds : -1;
                                                                }},
                                                        ratio, goal, 3 * kRepetitions / 2);  // bounded: the README's runs of both trees take about 25 minutes
    if (seconds.empty()) return;
    bench::ReportRate(state, "engine_files_per_s", seconds[0], kFiles);
    bench::ReportRate(state, "session_files_per_s", seconds[1], kFiles);
    bench::ReportRatio(state, "ratio", ratio(seconds));
    bench::ReportVerdict(state, "ratio", ratio(seconds), goal, seconds[1].size());
    state.counters["poll_percent"] = bench::Median(pollShares);
}
BENCHMARK(BM_SessionLifeAgainstEngineScan)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
