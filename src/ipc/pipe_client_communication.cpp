/*
 * Finds the service manager's pipe path and runs each Send on its one channel. resolved_ tells
 * whether pipeName_ holds a path, either given to the constructor or read from the registry. Send
 * waits for the pipe only while the channel holds no connection, and a failed wait clears the path
 * so the next Send reads the registry again. A std::bad_alloc during a lookup or an exchange comes
 * back as kPipeOutOfMemory.
 */
#include "ipc/pipe_client_communication.h"

#include <new>
#include <vector>

#include "base/win_handles.h"
#include "host/zelcomm_config.h"
#include "ipc/pipe_codes.h"
#include "json/utf_buffers.h"

namespace zel {

ZelPipeClientCommunication::ZelPipeClientCommunication(const wchar_t* serviceName, const wchar_t* pipeName,
                                                       PipeOpenCalls& calls)
    : serviceName_(serviceName != nullptr ? serviceName : L""), calls_(&calls), channel_(calls) {
    if (pipeName != nullptr) {
        pipeName_ = pipeName;
        resolved_ = true;
        return;
    }
    // A failed lookup is not fatal here: resolved_ stays false and each Send retries the lookup.
    resolved_ = QueryPipeName(&pipeName_) == 0;
}

HRESULT ZelPipeClientCommunication::QueryPipeName(std::wstring* pipeName) const {
    try {
        const std::wstring keyPath = SPRootPath() + serviceName_;
        UniqueHKey key;
        LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, key.put());
        if (status != ERROR_SUCCESS) return status;

        DWORD size = 0;
        // With no data buffer, this call only reports the value's size in bytes.
        status = RegQueryValueExW(key.get(), kPipeNameValue, nullptr, nullptr, nullptr, &size);
        if (status != ERROR_SUCCESS) return status;

        // Room for the bytes and a terminator the value may lack.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
        DWORD type = REG_NONE;
        status = RegQueryValueExW(key.get(), kPipeNameValue, nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (status != ERROR_SUCCESS) return status;
        // Only a plain string names the pipe; anything else is a failed lookup rather
        // than an empty name reported as found.
        if (type != REG_SZ) return ERROR_INVALID_DATATYPE;
        // size now holds the bytes actually written; a 3-character name stored without a
        // terminator gives size 6 and a 5-element buffer, and index 3 is set to NUL.
        buffer[size / sizeof(wchar_t)] = L'\0';
        *pipeName = std::wstring(kPipeNamePrefix) + buffer.data();
        return 0;
    } catch (const std::bad_alloc&) {
        return kPipeOutOfMemory;
    }
}

HRESULT ZelPipeClientCommunication::Send(const wchar_t* path, const char* json, DWORD jsonLength,
                                         std::string* answer) {
    if (answer == nullptr) return kPipeBadArgument;
    answer->clear();
    if (!resolved_ && QueryPipeName(&pipeName_) != 0) return kPipeNameLookupFailed;

    // A kept connection goes straight to the exchange (a failed one is dropped there).
    const DWORD waitError = channel_.IsConnected() ? ERROR_SUCCESS : calls_->WaitForPipe(pipeName_.c_str());
    // ERROR_PIPE_BUSY still means the pipe exists, and opening it is left to the channel.
    if (waitError != ERROR_SUCCESS && waitError != ERROR_PIPE_BUSY) {
        // Any other wait failure also discards a path given to the constructor; from then on the
        // registry is read instead.
        resolved_ = false;
        pipeName_.clear();
        return kPipeNotAvailable;
    }
    resolved_ = true;

    try {
        const Utf16ToUtf8Buffer utf8Path(path);
        return channel_.Transact(pipeName_.c_str(), utf8Path.Text(), json, jsonLength, answer);
    } catch (const std::bad_alloc&) {
        return kPipeOutOfMemory;
    }
}

}  // namespace zel
