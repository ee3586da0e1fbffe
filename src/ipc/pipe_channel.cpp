/*
 * Sends one framed request over a named pipe and reads one framed answer, keeping the connection
 * open between calls. Transact checks the arguments and switches pipes. Exchange connects when no
 * handle is held and writes the frame, and ReadAnswer reads the header and then the body. Any
 * transfer failure drops the connection, so the next call reconnects. Pipe system calls go through
 * calls_, and answer allocation goes through allocateAnswer_.
 */
#include "ipc/pipe_channel.h"

#include <cstring>
#include <new>

#include "ipc/pipe_codes.h"
#include "ipc/pipe_frame.h"

namespace zel {

namespace {

class Win32PipeOpenCalls final : public PipeOpenCalls {
public:
    DWORD WaitForPipe(const wchar_t* name) override {
        return WaitNamedPipeW(name, NMPWAIT_USE_DEFAULT_WAIT) ? ERROR_SUCCESS : GetLastError();
    }
    HANDLE OpenPipe(const wchar_t* name, DWORD flagsAndAttributes) override {
        return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flagsAndAttributes,
                           nullptr);
    }
    void Pause(DWORD milliseconds) override { Sleep(milliseconds); }
};

}  // namespace

PipeOpenCalls& SystemPipeOpenCalls() {
    static Win32PipeOpenCalls calls;
    return calls;
}

void ResizeAnswer(std::string* answer, DWORD length) { answer->resize(length); }

HRESULT ZelPipeChannel::Transact(const wchar_t* pipeName, const char* path, const char* json, DWORD jsonLength,
                                 std::string* answer) {
    // Cleared before the argument check, so every failure path leaves an empty answer.
    if (answer != nullptr) answer->clear();
    if (pipeName == nullptr || path == nullptr || json == nullptr || jsonLength == 0 || answer == nullptr) {
        return kPipeBadArgument;
    }
    try {
        // A different pipe name closes the kept connection; Exchange then waits for the new pipe
        // and opens it.
        if (pipeName_ != pipeName) {
            handle_.reset();
            pipeName_ = pipeName;
        }
        return Exchange(path, json, answer);
    } catch (const std::bad_alloc&) {
        // Only taking the name or building the request gets here: a connection stays usable.
        answer->clear();
        return kPipeOutOfMemory;
    }
}

HRESULT ZelPipeChannel::Exchange(const char* path, const char* json, std::string* answer) {
    // Only a new connection waits for a free instance: a kept connection holds its own,
    // and a server with a single instance has no other to offer.
    if (!handle_) {
        if (WaitPipe() != 0) return kPipeNotAvailable;
        const HRESULT hr = Connect();
        if (hr != 0) return hr;
    }

    std::string text(path);
    text += kPipeJsonSeparator;
    text.append(json, std::strlen(json));
    const std::string request = BuildPipeFrame(text);

    if (WriteAll(request.data(), static_cast<DWORD>(request.size())) != 0) {
        DropConnection(answer);
        return kPipeWriteFailed;
    }
    return ReadAnswer(answer);
}

HRESULT ZelPipeChannel::ReadAnswer(std::string* answer) {
    unsigned char header[kPipeFrameHeaderBytes];
    // The header carries the body length. A decoded 0 counts as an empty answer, and a length
    // above kMaxPipeMessageBytes is refused before any allocation.
    if (ReadAll(reinterpret_cast<char*>(header), kPipeFrameHeaderBytes) != 0) {
        DropConnection(answer);
        return kPipeReadFailed;
    }
    const DWORD length = DecodePipeFrameLength(header);
    if (length == 0) {
        DropConnection(answer);
        return kPipeEmptyAnswer;
    }
    if (length > kMaxPipeMessageBytes) {
        DropConnection(answer);
        return kPipeReadFailed;
    }
    try {
        // Sizes the answer to exactly the body length, so ReadAll can fill it in place through
        // &(*answer)[0].
        allocateAnswer_(answer, length);
    } catch (const std::bad_alloc&) {
        DropConnection(answer);
        return kPipeOutOfMemory;
    }
    if (ReadAll(&(*answer)[0], length) != 0) {
        DropConnection(answer);
        return kPipeReadFailed;
    }
    return 0;
}

HRESULT ZelPipeChannel::WaitPipe() {
    const DWORD error = calls_->WaitForPipe(pipeName_.c_str());
    // ERROR_PIPE_BUSY counts as success here, which leaves the retry loop in Connect to wait out
    // busy instances.
    return error == ERROR_SUCCESS || error == ERROR_PIPE_BUSY ? 0 : kPipeNotAvailable;
}

HRESULT ZelPipeChannel::Connect() {
    if (WaitPipe() != 0) return kPipeNotAvailable;
    // Makes up to kPipeOpenAttempts opens with a pause of kPipeOpenPauseMs after each failure; if
    // none yields a handle the wrapper accepts, the caller gets kPipeOpenFailed.
    for (int attempt = 0; attempt < kPipeOpenAttempts; ++attempt) {
        handle_.reset(calls_->OpenPipe(pipeName_.c_str(), kPipeOpenFlags));
        if (handle_) return 0;
        calls_->Pause(kPipeOpenPauseMs);
    }
    return kPipeOpenFailed;
}

namespace {

// Repeats a transfer step until every byte has moved; a failing step or one that moves
// no byte ends it with false.
template <class Step>
bool TransferAll(char* data, DWORD size, Step step) {
    while (size > 0) {
        DWORD done = 0;
        // A step that reports success but moves no byte would loop forever, so it counts as a
        // failure.
        if (!step(data, size, &done) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}

}  // namespace

HRESULT ZelPipeChannel::WriteAll(const char* data, DWORD size) {
    // The const_cast only lets writes share TransferAll's char* signature; WriteFile reads the
    // bytes and does not change them.
    const bool written = TransferAll(const_cast<char*>(data), size, [this](char* bytes, DWORD count, DWORD* done) {
        return WriteFile(handle_.get(), bytes, count, done, nullptr) != FALSE;
    });
    return written ? 0 : kPipeWriteFailed;
}

HRESULT ZelPipeChannel::ReadAll(char* data, DWORD size) {
    const bool read = TransferAll(data, size, [this](char* bytes, DWORD count, DWORD* done) {
        return ReadFile(handle_.get(), bytes, count, done, nullptr) != FALSE;
    });
    return read ? 0 : kPipeReadFailed;
}

void ZelPipeChannel::DropConnection(std::string* answer) noexcept {
    // Swapping with an empty string frees the answer's buffer, not just its contents, and cannot
    // throw, which keeps this function noexcept.
    std::string().swap(*answer);
    handle_.reset();
}

}  // namespace zel
