// An in-process pipe server with a scripted connection handler, on a pipe name of this
// test process's own, and the captured bytes of what clients sent.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ipc/pipe_frame.h"
#include "pipe_server.h"

namespace zel {

inline std::wstring TestPipeName(const std::wstring& tag) {
    return L"\\\\.\\pipe\\zeltest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + tag;
}

class ScriptedPipe {
public:
    ScriptedPipe(const std::wstring& tag, PipeConnectionHandler handler, DWORD instances = PIPE_UNLIMITED_INSTANCES)
        : name_(TestPipeName(tag)), server_(name_, std::move(handler), instances) {
        started_ = server_.Start();
    }

    const std::wstring& Name() const { return name_; }
    DWORD StartResult() const { return started_; }
    unsigned Accepted() const { return server_.Accepted(); }

private:
    std::wstring name_;
    PipeServer server_;
    DWORD started_;
};

// Thread-safe record of the messages a handler received.
class CapturedMessages {
public:
    void Add(std::string message) {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back(std::move(message));
    }
    std::vector<std::string> All() {
        std::lock_guard<std::mutex> hold(lock_);
        return messages_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> messages_;
};

// Reads one request frame whole (header included) as raw bytes.
inline bool ReadRawFrame(PipeConnection& connection, std::string* raw) {
    unsigned char header[kPipeFrameHeaderBytes];
    if (!connection.ReadExact(header, kPipeFrameHeaderBytes)) return false;
    const DWORD length = DecodePipeFrameLength(header);
    raw->assign(reinterpret_cast<char*>(header), kPipeFrameHeaderBytes);
    raw->resize(kPipeFrameHeaderBytes + length);
    return length == 0 || connection.ReadExact(&(*raw)[kPipeFrameHeaderBytes], length);
}

// Answers every request of the connection with the same bytes (written as they are).
inline PipeConnectionHandler AnswerEveryRequestWith(std::string rawAnswer, CapturedMessages* captured = nullptr) {
    return [rawAnswer, captured](PipeConnection& connection) {
        std::string raw;
        while (ReadRawFrame(connection, &raw)) {
            if (captured != nullptr) captured->Add(raw);
            if (!connection.WriteAll(rawAnswer.data(), static_cast<DWORD>(rawAnswer.size()))) return;
        }
    };
}

}  // namespace zel
