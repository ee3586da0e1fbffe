// The system calls with which the pipe transport waits for and opens the service
// manager's pipe. The channel goes through this seam so that tests can play a busy or
// absent server exactly; the library itself always uses SystemPipeOpenCalls().
#pragma once

#include <windows.h>

namespace zel {

class PipeOpenCalls {
public:
    // WaitNamedPipeW(name, 0): ERROR_SUCCESS, or the call's last-error code.
    virtual DWORD WaitForPipe(const wchar_t* name) = 0;
    // CreateFileW(name, GENERIC_READ | GENERIC_WRITE, no sharing, OPEN_EXISTING, flags):
    // the handle or INVALID_HANDLE_VALUE.
    virtual HANDLE OpenPipe(const wchar_t* name, DWORD flagsAndAttributes) = 0;
    // The pause between two failed opens.
    virtual void Pause(DWORD milliseconds) = 0;

protected:
    ~PipeOpenCalls() = default;
};

// The real Win32 calls (a stateless object shared by every channel).
PipeOpenCalls& SystemPipeOpenCalls();

}  // namespace zel
