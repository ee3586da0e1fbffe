// The stand-in service manager zelsvcmgr.exe running in a process of its own on a pipe
// the test names, its output sent nowhere; it publishes the pipe where the library's
// client looks and is ended when the object goes. It inherits the test's environment.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"

namespace zel {

class RunningServiceMgr {
public:
    RunningServiceMgr(const std::wstring& exePath, const std::wstring& pipeName)
        : pipePath_(L"\\\\.\\pipe\\" + pipeName) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        nul_.reset(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul_.get();
        std::wstring commandLine = L"\"" + exePath + L"\" --pipe-name " + pipeName;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process)) {
            process_.reset(process.hProcess);
            CloseHandle(process.hThread);
        }
    }
    ~RunningServiceMgr() {
        if (!process_) return;
        TerminateProcess(process_.get(), 0);
        WaitForSingleObject(process_.get(), 5000);
    }
    RunningServiceMgr(const RunningServiceMgr&) = delete;
    RunningServiceMgr& operator=(const RunningServiceMgr&) = delete;

    // Waits (a few seconds at most) until the pipe exists.
    bool WaitUntilServing() const {
        for (int i = 0; i < 500 && process_; ++i) {
            if (WaitNamedPipeW(pipePath_.c_str(), NMPWAIT_USE_DEFAULT_WAIT)) return true;
            if (WaitForSingleObject(process_.get(), 10) == WAIT_OBJECT_0) return false;
        }
        return false;
    }

private:
    std::wstring pipePath_;
    UniqueFileHandle nul_;
    UniqueHandle process_;
};

}  // namespace zel
