// The floors of the main job's benchmark: the stand-in engine alone scanning a folder once,
// in-process, with nothing acted on, as `./zel scan` has it scanned through the service.
// Run by scan_main_bench.py between runs of the main job.
//   zel_engine_scan_alone FOLDER DATA_FOLDER
//       reports to the empty callback: the engine's own scan
//   zel_engine_scan_alone FOLDER DATA_FOLDER session EVENT_LOG
//       reports to a session's real callback (its sampler running, the event log open at
//       EVENT_LOG, status and progress asked for ten times a second from another thread,
//       as the service's client has them): the scan with the callback but without the
//       service around it
// prints "seconds=S" (from the task's start to its end) and answers 0, or a failing
// step's name and 1.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench_support/session_callback.h"
#include "callback/scan_event_log.h"
#include "scan/scan_access_for_testing.h"
#include "support/engine_kit/empty_callback.h"
#include "support/engine_kit/loaded_engine.h"

namespace {

int Fail(const char* step, HRESULT code) {
    std::printf("failed: %s 0x%08lX\n", step, static_cast<unsigned long>(code));
    return 1;
}

// The seconds of one scan of the folder reported to these callbacks, or a failure code.
HRESULT ScanSeconds(Dov::IDovTaskManager* tasks, const std::wstring& folder, Dov::IDovScanCallBack* scan,
                    Dov::IDovNetDetectCallBack* net, double& seconds) {
    Dov::EngineTaskParams params{};
    params.size = sizeof params;
    Dov::DovTask* task = nullptr;
    HRESULT code = tasks->CreateTask(&task, 0, &params);
    if (FAILED(code)) return code;
    tasks->SetCallbacks(task, scan, net, 0);
    tasks->SetTaskOption(task, Dov::kOptionAutoClean, L"0");
    tasks->SetTaskOption(task, Dov::kOptionArchive, L"1");
    tasks->AppendTarget(task, Dov::kTargetFolder, 1, folder.c_str(), 0, 0);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    code = tasks->StartTask(task, 0, 1);
    if (SUCCEEDED(code)) code = tasks->WaitTask(task, INFINITE, 0);
    QueryPerformanceCounter(&end);
    tasks->CloseTask(task);
    seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool session = argc == 5 && std::wstring(argv[3]) == L"session";
    if (argc != 3 && !session) return Fail("usage", E_INVALIDARG);
    const std::wstring folder = argv[1];
    zel::engine_kit::LoadedEngine engine(zel::BesideTestExecutable(DOV_DLL_RELATIVE_PATH), argv[2]);
    if (!engine.Ready()) return Fail("load dov.dll", E_FAIL);
    double seconds = 0;
    HRESULT code = 0;
    if (session) {
        // The session's use of the log, as its manager holds one, on the given file.
        zel::test::MoveEventLog(argv[4]);
        zel::ScanEventLog::Instance().TakeUse();
        zel::bench::SessionCallback callback;
        if (!callback.Make()) return Fail("make the session's callback", E_FAIL);
        callback.query->SetAutoClean(0);
        callback.query->MarkStartTime();
        const zel::bench::StatusPoller poller(callback.query.get());
        code = ScanSeconds(engine.Tasks(), folder, callback.scan.get(), callback.net.get(), seconds);
        zel::ScanEventLog::Instance().GiveBackUse();
    } else {
        zel::engine_kit::EmptyCallback callback;
        code = ScanSeconds(engine.Tasks(), folder, &callback, &callback, seconds);
    }
    if (FAILED(code)) return Fail("scan", code);
    std::printf("seconds=%.4f\n", seconds);
    return 0;
}
