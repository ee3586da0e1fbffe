// A separate program in which the engine acts on one file as a service's run would, so
// that a test can have the engine end its process at a step (DOV_TERMINATE_AT):
//   dov_action_probe DOV_DLL DATA_FOLDER FILE QUARANTINE
// scans the file with automatic cleaning on (QUARANTINE "1": quarantine, and back up
// before cleaning) and answers 0 once the run ended, or a failing step's name and 1.
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/recording_callback.h"

namespace {

int Fail(const char* step, HRESULT code) {
    std::printf("failed: %s 0x%08lX\n", step, static_cast<unsigned long>(code));
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return Fail("usage", E_INVALIDARG);
    zel::engine_kit::LoadedEngine engine(argv[1], argv[2]);
    if (!engine.Ready()) return Fail("load the engine", E_FAIL);
    auto recorder = zel::engine_kit::RecordingCallback::Make();
    Dov::EngineTaskParams params{};
    params.size = sizeof params;
    Dov::DovTask* task = nullptr;
    HRESULT hr = engine.Tasks()->CreateTask(&task, 0, &params);
    if (FAILED(hr)) return Fail("CreateTask", hr);
    engine.Tasks()->SetCallbacks(task, recorder->Scan(), recorder->NetDetect(), 0);
    engine.Tasks()->SetTaskOption(task, Dov::kOptionAutoClean, L"1");
    engine.Tasks()->SetTaskOption(task, Dov::kOptionQuarantineBeforeClean, argv[4]);
    if (FAILED(hr = engine.Tasks()->AppendTarget(task, Dov::kTargetPath, 1, argv[3], 0, 0))) return Fail("AppendTarget", hr);
    if (FAILED(hr = engine.Tasks()->StartTask(task, 0, 1))) return Fail("StartTask", hr);
    if (FAILED(hr = engine.Tasks()->WaitTask(task, INFINITE, 0))) return Fail("WaitTask", hr);
    engine.Tasks()->CloseTask(task);
    return 0;
}
