// One client connection to the service manager's pipe. A channel connects on its first
// exchange and keeps the connection for the next one; any failure after the connection
// was made closes it, so the next exchange connects anew. A channel belongs to one
// thread at a time.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "ipc/pipe_open_calls.h"

namespace zel {

// CreateFileW flags of the client end: FILE_ATTRIBUTE_NORMAL with an identification-level
// quality of service. The manager may learn who calls, but a process that squats the
// pipe name cannot act with the caller's token.
constexpr DWORD kPipeOpenFlags = FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
constexpr int kPipeOpenAttempts = 5;
constexpr DWORD kPipeOpenPauseMs = 50;

// Makes *answer length bytes long for the answer to be read into; throws std::bad_alloc
// when the memory is not there. The library always uses ResizeAnswer; tests pass one that
// fails, as no test can run a 64-bit address space out of room.
using PipeAnswerAllocator = void (*)(std::string* answer, DWORD length);
void ResizeAnswer(std::string* answer, DWORD length);

class ZelPipeChannel {
public:
    explicit ZelPipeChannel(PipeOpenCalls& calls = SystemPipeOpenCalls(),
                            PipeAnswerAllocator allocateAnswer = ResizeAnswer) noexcept
        : calls_(&calls), allocateAnswer_(allocateAnswer) {}
    ZelPipeChannel(const ZelPipeChannel&) = delete;
    ZelPipeChannel& operator=(const ZelPipeChannel&) = delete;

    // Sends "<path>?json=<json>" (json taken up to its NUL; jsonLength must not be 0) and
    // reads the answer into *answer. Returns 0, or a kPipe* code with *answer empty.
    HRESULT Transact(const wchar_t* pipeName, const char* path, const char* json, DWORD jsonLength,
                     std::string* answer);

    bool IsConnected() const noexcept { return static_cast<bool>(handle_); }

    // The steps of an exchange, on the channel's own pipe name.
    HRESULT WaitPipe();   // 0 when the pipe exists (busy counts); else kPipeNotAvailable
    HRESULT Connect();    // 0, kPipeNotAvailable or kPipeOpenFailed
    HRESULT WriteAll(const char* data, DWORD size);  // 0 or kPipeWriteFailed
    HRESULT ReadAll(char* data, DWORD size);         // 0 or kPipeReadFailed
    // Closes the connection and empties the answer.
    void DropConnection(std::string* answer) noexcept;

private:
    HRESULT Exchange(const char* path, const char* json, std::string* answer);
    HRESULT ReadAnswer(std::string* answer);

    PipeOpenCalls* calls_;
    PipeAnswerAllocator allocateAnswer_;
    std::wstring pipeName_;
    UniqueFileHandle handle_;
};

}  // namespace zel
