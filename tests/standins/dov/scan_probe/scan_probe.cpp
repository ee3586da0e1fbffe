// A separate program that uses the engine as the service does: the component runtime
// creates the platform by ProgID; the program scans a folder and prints what it saw.
//   dov_scan_probe QORCOM_DLL FOLDER READ_KEY WRITE_KEY WRITE_VALUE
// prints "files=F threats=T read=VALUE" (VALUE "-" when the key is missing) and
// answers 0, or a failing step's name and 1.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/win_handles.h"
#include "engine/dov_engine.h"
#include "support/engine_kit/recording_callback.h"

namespace {

using zel::ComRef;
using zel::engine_kit::EventType;

// Prints the failing step's name and its code as eight hex digits. The returned 1 becomes the
// process exit code.
int Fail(const char* step, HRESULT code) {
    std::printf("failed: %s 0x%08lX\n", step, static_cast<unsigned long>(code));
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Exactly five arguments are needed after the program name.
    if (argc != 6) return Fail("usage", E_INVALIDARG);
    zel::UniqueModule runtime(LoadLibraryW(argv[1]));
    if (!runtime) return Fail("load qorcom.dll", HRESULT_FROM_WIN32(GetLastError()));
    using InitializeFn = HRESULT(__stdcall*)(void*);
    using UninitializeFn = HRESULT(__stdcall*)();
    using FromProgIdFn = HRESULT(__stdcall*)(const char*, CLSID*);
    using CreateFn = HRESULT(__stdcall*)(const CLSID*, const IID*, void**);
    // Each export is looked up by name, and a missing one yields null. All four are checked before
    // the runtime is initialized.
    const auto bind = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(runtime.get(), name)); };
    const auto initialize = reinterpret_cast<InitializeFn>(bind("QorCoInitialize"));
    const auto uninitialize = reinterpret_cast<UninitializeFn>(bind("QorCoUninitialize"));
    const auto fromProgId = reinterpret_cast<FromProgIdFn>(bind("QorCoCLSIDFromProgID"));
    const auto create = reinterpret_cast<CreateFn>(bind("QorCoCreateInstance"));
    if (!initialize || !uninitialize || !fromProgId || !create) return Fail("bind qorcom.dll", E_NOINTERFACE);
    // An initialization failure is reported as E_FAIL, not as the code the runtime returned.
    if (FAILED(initialize(nullptr))) return Fail("QorCoInitialize", E_FAIL);

    // The inner block holds the ComRef objects. Leaving it releases them before uninitialize() is
    // called at the end.
    int answer = 0;
    {
        CLSID clsid;
        // Turning the ProgID into a CLSID only works once dov.dll has been registered with the
        // runtime.
        HRESULT hr = fromProgId(Dov::kPlatformProgId, &clsid);
        if (FAILED(hr)) return Fail("QorCoCLSIDFromProgID", hr);
        ComRef<Dov::IDovPlatform> platform;
        hr = create(&clsid, &Dov::IID_IDovPlatform, reinterpret_cast<void**>(platform.put()));
        if (FAILED(hr)) return Fail("QorCoCreateInstance", hr);
        // Init has to succeed before GetComponent can hand out the task manager and the
        // configuration.
        if (FAILED(hr = platform->Init(0, 0, 0, 0))) return Fail("Init", hr);
        ComRef<Dov::IDovTaskManager> tasks;
        ComRef<Dov::IDovConfig> config;
        if (FAILED(hr = platform->GetComponent(Dov::IID_IDovTaskManager, reinterpret_cast<void**>(tasks.put())))) {
            return Fail("task manager", hr);
        }
        if (FAILED(hr = platform->GetComponent(Dov::IID_IDovConfig, reinterpret_cast<void**>(config.put())))) {
            return Fail("configuration", hr);
        }

        auto recorder = zel::engine_kit::RecordingCallback::Make();
        // The parameters start zeroed, and the size field is set to the structure's size.
        Dov::EngineTaskParams params{};
        params.size = sizeof params;
        Dov::DovTask* task = nullptr;
        if (FAILED(hr = tasks->CreateTask(&task, 0, &params))) return Fail("CreateTask", hr);
        // The recorder's callbacks go on the task before StartTask, so every event of the run is
        // recorded.
        tasks->SetCallbacks(task, recorder->Scan(), recorder->NetDetect(), 0);
        // With auto clean off, threats are only reported, and the scanned files stay as they are.
        tasks->SetTaskOption(task, Dov::kOptionAutoClean, L"0");
        if (FAILED(hr = tasks->AppendTarget(task, Dov::kTargetFolder, 1, argv[2], 0, 0))) return Fail("AppendTarget", hr);
        if (FAILED(hr = tasks->StartTask(task, 0, 1))) return Fail("StartTask", hr);
        // The wait has no time limit, so all events have arrived before they are counted.
        if (FAILED(hr = tasks->WaitTask(task, INFINITE, 0))) return Fail("WaitTask", hr);
        tasks->CloseTask(task);

        int files = 0;
        int threats = 0;
        for (const auto& event : recorder->Events()) {
            // Only End events for file objects are counted, one per file. For example, three files
            // of which two carry threats print files=3 threats=2.
            if (event.type != EventType::End || event.kind != Dov::kObjectKindFile) continue;
            ++files;
            if (event.threatFlag != 0) ++threats;
        }
        wchar_t* read = nullptr;
        // If the key cannot be read, read=- is printed; the buffer is freed either way.
        const bool found = SUCCEEDED(config->GetValue(argv[3], &read));
        std::printf("files=%d threats=%d read=%ls\n", files, threats, found ? read : L"-");
        CoTaskMemFree(read);
        // A failed write sets the exit code to 1, but the platform is still uninitialized and the
        // runtime still shut down.
        if (FAILED(hr = config->SetValue(argv[4], argv[5], 1))) answer = Fail("SetValue", hr);
        platform->Uninit(0);
    }
    uninitialize();
    return answer;
}
