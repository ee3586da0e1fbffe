// The transport of one service-manager client: finds the pipe's name in the registry
// (HKLM\<provider root><service name>, value "Name", REG_SZ, without the "\\.\Pipe\"
// prefix) and runs each exchange on its channel. Before a connection is opened it waits
// for the pipe; a failed wait forgets the name, so the next exchange reads the registry
// again.
#pragma once

#include <windows.h>

#include <string>

#include "ipc/pipe_channel.h"
#include "ipc/pipe_open_calls.h"

namespace zel {

constexpr wchar_t kPipeNamePrefix[] = L"\\\\.\\Pipe\\";
constexpr wchar_t kPipeNameValue[] = L"Name";

class ZelPipeClientCommunication {
public:
    // With a pipe name (full "\\.\Pipe\..." path) that name is used as it is; without one
    // (null) the registry is read at once.
    ZelPipeClientCommunication(const wchar_t* serviceName, const wchar_t* pipeName,
                               PipeOpenCalls& calls = SystemPipeOpenCalls());
    ZelPipeClientCommunication(const ZelPipeClientCommunication&) = delete;
    ZelPipeClientCommunication& operator=(const ZelPipeClientCommunication&) = delete;

    // The registry's pipe path for the service: 0 with *pipeName set; the registry's
    // Win32 code (ERROR_INVALID_DATATYPE for a "Name" that is no REG_SZ) or
    // kPipeOutOfMemory, with *pipeName unchanged.
    HRESULT QueryPipeName(std::wstring* pipeName) const;

    // One exchange: the wide request path and the NUL-terminated UTF-8 JSON text of
    // jsonLength bytes. Returns 0 with the answer text, kPipeNameLookupFailed when the
    // pipe's name cannot be read, or the channel's code; *answer is empty on failure.
    HRESULT Send(const wchar_t* path, const char* json, DWORD jsonLength, std::string* answer);

    const ZelPipeChannel& Channel() const noexcept { return channel_; }

private:
    std::wstring serviceName_;
    std::wstring pipeName_;
    bool resolved_ = false;
    PipeOpenCalls* calls_;
    ZelPipeChannel channel_;
};

}  // namespace zel
