// The floor of the main job's benchmark: the stand-in engine alone scanning a folder once,
// in-process, with the empty callback and nothing acted on, as `./zel scan` has it scanned
// through the service. Run by scan_main_bench.py between runs of the main job.
//   zel_engine_scan_alone FOLDER DATA_FOLDER
// prints "seconds=S" (from the task's start to its end) and answers 0, or a failing
// step's name and 1.
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/engine_kit/empty_callback.h"
#include "support/engine_kit/loaded_engine.h"

namespace {

int Fail(const char* step, HRESULT code) {
    std::printf("failed: %s 0x%08lX\n", step, static_cast<unsigned long>(code));
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return Fail("usage", E_INVALIDARG);
    const std::wstring folder = argv[1];
    zel::engine_kit::LoadedEngine engine(zel::BesideTestExecutable(DOV_DLL_RELATIVE_PATH), argv[2]);
    if (!engine.Ready()) return Fail("load dov.dll", E_FAIL);
    zel::engine_kit::EmptyCallback callback;
    Dov::EngineTaskParams params{};
    params.size = sizeof params;
    Dov::DovTask* task = nullptr;
    Dov::IDovTaskManager* tasks = engine.Tasks();
    HRESULT code = tasks->CreateTask(&task, 0, &params);
    if (FAILED(code)) return Fail("create task", code);
    tasks->SetCallbacks(task, &callback, &callback, 0);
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
    if (FAILED(code)) return Fail("scan", code);
    std::printf("seconds=%.4f\n", static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    return 0;
}
