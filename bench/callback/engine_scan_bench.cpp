// The same scan of 20,000 files through dov.dll, reported to the session's real callback
// object (its sampler running, status and progress asked for ten times a second from
// another thread) and, as the baseline, to a callback that does nothing.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "callback/scan_event_log.h"
#include "callback/zel_scan_callback.h"
#include "dov_test_markers.h"
#include "engine_kit/empty_callback.h"
#include "engine_kit/loaded_engine.h"
#include "engine_kit/test_tree.h"

namespace zel {
namespace {

constexpr int kFiles = 20000;
constexpr int kThreatEvery = 100;  // one file in a hundred carries a cleanable threat

using engine_kit::EmptyCallback;

// One tree and one engine for the whole run.
struct ScanWorld {
    ScanWorld()
        : tree(L"callback-bench"), engine(engine_kit::BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree.Folder(L"data")) {
        const std::string threat = std::string(dov_test::kCleanableMarker) + "\n";
        for (int i = 0; i < kFiles; ++i) {
            const std::wstring name = L"scan\\d" + std::to_wstring(i / 500) + L"\\f" + std::to_wstring(i) + L".txt";
            tree.Write(name, i % kThreatEvery == 0 ? threat : "clean file " + std::to_string(i));
        }
    }
    engine_kit::TestTree tree;
    engine_kit::LoadedEngine engine;
};

ScanWorld& World() {
    static ScanWorld world;
    return world;
}

// One scan of the tree to its end, auto-clean off.
bool RunScan(Dov::IDovScanCallBack* scan, Dov::IDovNetDetectCallBack* net) {
    Dov::IDovTaskManager* tasks = World().engine.Tasks();
    Dov::EngineTaskParams params{};
    params.size = sizeof params;
    Dov::DovTask* task = nullptr;
    if (FAILED(tasks->CreateTask(&task, 0, &params))) return false;
    tasks->SetCallbacks(task, scan, net, 0);
    tasks->SetTaskOption(task, Dov::kOptionAutoClean, L"0");
    tasks->AppendTarget(task, Dov::kTargetFolder, 1, World().tree.Folder(L"scan").c_str(), 0, 0);
    const bool ran = SUCCEEDED(tasks->StartTask(task, 0, 1)) && tasks->WaitTask(task, INFINITE, 0) == S_OK;
    tasks->CloseTask(task);
    return ran;
}

template <class Body>
double Seconds(Body&& body) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    body();
    QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A session's scan: its own callback object, polled at 10 Hz; answers the seconds the
// scan itself took.
double TimedSessionScan(bool& ok) {
    ComRef<Dov::IDovScanCallBack> scan;
    ComRef<Dov::IDovNetDetectCallBack> net;
    ComRef<IZelScanQueryEx> query;
    ZelScanCallbackEx::CreateInstance(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(scan.put()));
    scan->QueryInterface(Dov::IID_IDovNetDetectCallBack, reinterpret_cast<void**>(net.put()));
    scan->QueryInterface(IID_IZelScanQueryEx, reinterpret_cast<void**>(query.put()));
    query->SetAutoClean(0);
    query->MarkStartTime();
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done) {
            ScanSessionStatus status;
            ScanProgressInfo progress;
            query->QueryStatus(&status);
            query->QueryProgress(&progress);
            Sleep(100);
        }
    });
    const double seconds = Seconds([&] { ok = RunScan(scan.get(), net.get()); });
    done = true;
    poller.join();
    return seconds;
}

double TimedEmptyScan(bool& ok) {
    EmptyCallback callback;
    return Seconds([&] { ok = RunScan(&callback, &callback); });
}

// The two scans alternate, so that both see the same machine; the counters give objects
// per second of each and their ratio.
void BM_SessionCallbackAgainstEmpty(benchmark::State& state) {
    if (!World().engine.Ready()) {
        state.SkipWithError("dov.dll did not load");
        return;
    }
    ScanEventLog::Instance().OpenFile(World().tree.Path(L"bench.evl"));
    double emptySeconds = 0, sessionSeconds = 0;
    for (auto _ : state) {
        bool ok = true, sessionOk = true;
        emptySeconds += TimedEmptyScan(ok);
        sessionSeconds += TimedSessionScan(sessionOk);
        if (!ok || !sessionOk) state.SkipWithError("scan failed");
    }
    ScanEventLog::Instance().Close();
    const double scans = static_cast<double>(state.iterations()) * kFiles;
    state.counters["empty_objects_per_s"] = scans / emptySeconds;
    state.counters["session_objects_per_s"] = scans / sessionSeconds;
    state.counters["ratio"] = emptySeconds / sessionSeconds;
}
BENCHMARK(BM_SessionCallbackAgainstEmpty)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
