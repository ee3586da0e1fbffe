// zelsvcmgr.exe: the stand-in of the suite's service manager. Publishes its pipe's name
// in the registry where clients look for it, then serves until Ctrl+C or termination.
//   zelsvcmgr.exe [--pipe-name NAME] [--service-name NAME]
// Defaults: pipe "ZelServiceMgrPipe", the configured service-manager name.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "base/win_handles.h"
#include "host/zelcomm_config.h"
#include "service_mgr_server.h"

namespace {

HANDLE g_stopRequested = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
    SetEvent(g_stopRequested);
    return TRUE;
}

int Usage() {
    std::fwprintf(stderr, L"usage: zelsvcmgr.exe [--pipe-name NAME] [--service-name NAME]\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring pipeName = zel::kDefaultServiceMgrPipe;
    std::wstring serviceName = zel::GetServiceMgrName();
    for (int i = 1; i < argc; ++i) {
        const std::wstring option = argv[i];
        if (i + 1 >= argc) return Usage();
        if (option == L"--pipe-name") {
            pipeName = argv[++i];
        } else if (option == L"--service-name") {
            serviceName = argv[++i];
        } else {
            return Usage();
        }
    }

    zel::UniqueHandle stopRequested(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_stopRequested = stopRequested.get();
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    const LONG published = zel::PublishPipeName(serviceName, pipeName);
    if (published != ERROR_SUCCESS) {
        std::fwprintf(stderr, L"zelsvcmgr: cannot write the pipe name to the registry (error %ld)\n", published);
        return 1;
    }
    zel::ServiceMgrServer server(serviceName, pipeName);
    const DWORD started = server.Start();
    if (started != ERROR_SUCCESS) {
        std::fwprintf(stderr, L"zelsvcmgr: cannot create the pipe %ls (error %lu)\n", pipeName.c_str(), started);
        return 1;
    }
    std::wprintf(L"zelsvcmgr: serving %ls on \\\\.\\pipe\\%ls\n", serviceName.c_str(), pipeName.c_str());
    std::fflush(stdout);
    WaitForSingleObject(stopRequested.get(), INFINITE);
    server.Stop();
    return 0;
}
