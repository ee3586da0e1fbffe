// A named-pipe server in byte mode: one thread accepts clients and keeps a free instance
// listening at all times (while its instance limit allows), so a client's WaitNamedPipe
// succeeds at once; each connected client is served on a thread of its own by the
// connection handler. Every wait is also released by Stop, which returns only when all
// threads have ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/win_handles.h"

namespace zel {

// The server end of one client's connection. Each call blocks until done; it answers
// false on a pipe error, an end of the connection or when the server stops.
class PipeConnection {
public:
    PipeConnection(UniqueFileHandle pipe, HANDLE stopEvent);
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;

    bool ReadExact(void* data, DWORD size);
    bool WriteAll(const void* data, DWORD size);
    // One length-prefixed message; an empty one or one above kMaxPipeMessageBytes is
    // refused.
    bool ReadFrame(std::string* text);
    bool WriteFrame(const std::string& text);

private:
    // Runs one overlapped ReadFile/WriteFile and waits for it or for the stop event.
    bool Transfer(bool write, void* data, DWORD size, DWORD* done);
    bool TransferAll(bool write, void* data, DWORD size);

    UniqueFileHandle pipe_;
    HANDLE stopEvent_;
    UniqueHandle ioEvent_;
};

using PipeConnectionHandler = std::function<void(PipeConnection& connection)>;

class PipeServer {
public:
    // pipePath: the full "\\.\pipe\..." path. instances: how many clients the pipe
    // serves at once; once they are all connected no instance listens any more.
    PipeServer(std::wstring pipePath, PipeConnectionHandler handler, DWORD instances = PIPE_UNLIMITED_INSTANCES);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Creates the first instance (refused when another process already owns the name)
    // and starts accepting. Returns ERROR_SUCCESS or the Win32 error.
    DWORD Start();
    // Releases every wait and joins every thread. Idempotent.
    void Stop();

    // Connections accepted so far.
    unsigned Accepted() const noexcept { return accepted_.load(); }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    UniqueFileHandle CreateInstance(bool first) const;
    void AcceptLoop(UniqueFileHandle listening);
    bool WaitForClient(HANDLE pipe);
    void Serve(UniqueFileHandle pipe);
    void JoinFinishedWorkers();

    std::wstring pipePath_;
    PipeConnectionHandler handler_;
    DWORD instances_;
    UniqueHandle stopEvent_;
    std::thread acceptThread_;
    std::mutex workersLock_;
    std::list<Worker> workers_;
    std::atomic<unsigned> accepted_{0};
};

}  // namespace zel
