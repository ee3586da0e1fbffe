/*
 * Implements the pipe server. Start creates the first instance and gives it to an accept thread.
 * That thread waits for a client, creates the next listening instance, and moves the connected
 * handle to a new worker thread, which runs the handler through a PipeConnection. Every blocking
 * operation is overlapped and also waits on the one manual-reset stop event, so setting that event
 * in Stop releases the accept thread and every worker at once. Stop joins the accept thread before
 * it takes the worker list, because the accept thread is the only one that adds workers, so no
 * worker can appear after the list is emptied.
 */
#include "pipe_server.h"

#include <utility>
#include <vector>

#include "ipc/pipe_codes.h"
#include "ipc/pipe_frame.h"

namespace zel {

namespace {

// Used as both the outbound and the inbound buffer size that each instance asks CreateNamedPipeW
// for.
constexpr DWORD kPipeBufferBytes = 64 * 1024;
// How long a client's WaitNamedPipe waits when every instance is busy.
constexpr DWORD kPipeDefaultTimeoutMs = 1000;

// Waits for an overlapped operation or the stop event; on stop the operation is
// cancelled and waited for, so its buffer and OVERLAPPED are free on return.
bool FinishOverlapped(HANDLE file, OVERLAPPED* overlapped, HANDLE stopEvent, DWORD* done) {
    // Index 0 is the I/O event, so only WAIT_OBJECT_0 means the operation finished; the stop event
    // (WAIT_OBJECT_0 + 1) or a failed wait takes the cancel path.
    const HANDLE events[] = {overlapped->hEvent, stopEvent};
    const DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (which != WAIT_OBJECT_0) {
        // The blocking GetOverlappedResult after CancelIo waits until the cancelled operation has
        // really ended, so the caller's buffer and stack OVERLAPPED are no longer written once
        // this returns.
        CancelIo(file);
        GetOverlappedResult(file, overlapped, done, TRUE);
        return false;
    }
    // Does not block, because the event is already signalled; it yields the byte count and the
    // error of the finished operation.
    return GetOverlappedResult(file, overlapped, done, FALSE) != FALSE;
}

}  // namespace

// One manual-reset event is reused by every Transfer on this connection; if creating it failed,
// every transfer answers false.
PipeConnection::PipeConnection(UniqueFileHandle pipe, HANDLE stopEvent)
    : pipe_(std::move(pipe)), stopEvent_(stopEvent), ioEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// Even an operation that completes at once goes through FinishOverlapped, which finds the event
// set and reads the count from the OVERLAPPED; *done starts at 0 because a pending call may leave
// it unwritten.
bool PipeConnection::Transfer(bool write, void* data, DWORD size, DWORD* done) {
    if (!ioEvent_) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = ioEvent_.get();
    *done = 0;
    const BOOL ok = write ? WriteFile(pipe_.get(), data, size, done, &overlapped)
                          : ReadFile(pipe_.get(), data, size, done, &overlapped);
    // ERROR_IO_PENDING is the normal answer on an overlapped handle; any other error, such as a
    // broken pipe after the client left, ends the transfer.
    if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
    return FinishOverlapped(pipe_.get(), &overlapped, stopEvent_, done);
}

// Loops because a byte-mode pipe may move fewer bytes than asked. For example, 10 bytes that
// arrive as 4 and then 6 take two passes.
bool PipeConnection::TransferAll(bool write, void* data, DWORD size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        DWORD done = 0;
        // A transfer of zero bytes counts as the end of the connection, which also keeps the loop
        // from spinning forever.
        if (!Transfer(write, bytes, size, &done) || done == 0) return false;
        bytes += done;
        size -= done;
    }
    return true;
}

bool PipeConnection::ReadExact(void* data, DWORD size) { return TransferAll(false, data, size); }

bool PipeConnection::WriteAll(const void* data, DWORD size) {
    // The const is cast away only so that both directions can share Transfer; with write true the
    // buffer is only handed to WriteFile.
    return TransferAll(true, const_cast<void*>(data), size);
}

// Reads the fixed-size header and decodes the body length from it, then reads exactly that many
// bytes; a zero or oversized length ends the connection before anything is allocated.
bool PipeConnection::ReadFrame(std::string* text) {
    unsigned char header[kPipeFrameHeaderBytes];
    if (!ReadExact(header, kPipeFrameHeaderBytes)) return false;
    const DWORD length = DecodePipeFrameLength(header);
    if (length == 0 || length > kMaxPipeMessageBytes) return false;
    // Resized first so that the read lands directly in the string's storage; length is above 0
    // here, so element 0 exists.
    text->resize(length);
    return ReadExact(&(*text)[0], length);
}

bool PipeConnection::WriteFrame(const std::string& text) {
    // Header and body are built into one buffer and sent by a single WriteAll.
    const std::string frame = BuildPipeFrame(text);
    return WriteAll(frame.data(), static_cast<DWORD>(frame.size()));
}

// The stop event is manual-reset so that, once set, it stays signalled for every waiting thread;
// if creating it fails, Start reports the error.
PipeServer::PipeServer(std::wstring pipePath, PipeConnectionHandler handler, DWORD instances)
    : pipePath_(std::move(pipePath)),
      handler_(std::move(handler)),
      instances_(instances),
      stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// Stopping in the destructor ensures no thread still runs code through this pointer after the
// object is gone.
PipeServer::~PipeServer() { Stop(); }

UniqueFileHandle PipeServer::CreateInstance(bool first) const {
    // FILE_FLAG_FIRST_PIPE_INSTANCE on the first instance makes Start fail when the name already
    // exists; later instances must join that same pipe, so they leave the flag off.
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    // PIPE_REJECT_REMOTE_CLIENTS refuses connections from other machines; byte mode matches the
    // length-prefixed framing read by PipeConnection.
    const DWORD pipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    return UniqueFileHandle(CreateNamedPipeW(pipePath_.c_str(), openMode, pipeMode, instances_,
                                             kPipeBufferBytes, kPipeBufferBytes, kPipeDefaultTimeoutMs, nullptr));
}

DWORD PipeServer::Start() {
    if (!stopEvent_) return GetLastError();
    // A second Start while the accept thread is running is refused instead of starting a second
    // accept thread.
    if (acceptThread_.joinable()) return ERROR_ALREADY_EXISTS;
    UniqueFileHandle first = CreateInstance(true);
    if (!first) return GetLastError();
    acceptThread_ = std::thread(&PipeServer::AcceptLoop, this, std::move(first));
    return ERROR_SUCCESS;
}

void PipeServer::Stop() {
    if (stopEvent_) SetEvent(stopEvent_.get());
    if (acceptThread_.joinable()) acceptThread_.join();
    // Swapping leaves workers_ empty, so a repeated Stop finds nothing more to join; the joins
    // happen outside the lock.
    std::list<Worker> workers;
    {
        std::lock_guard<std::mutex> hold(workersLock_);
        workers.swap(workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
}

// A fresh event serves each connect wait; the instance handle differs on each call.
bool PipeServer::WaitForClient(HANDLE pipe) {
    UniqueHandle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!connected) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = connected.get();
    // A true answer from an overlapped ConnectNamedPipe is also treated as connected.
    if (ConnectNamedPipe(pipe, &overlapped)) return true;
    switch (GetLastError()) {
        case ERROR_PIPE_CONNECTED:  // the client came between creation and this call
            return true;
        case ERROR_IO_PENDING: {
            DWORD unused = 0;
            return FinishOverlapped(pipe, &overlapped, stopEvent_.get(), &unused);
        }
        default:
            return false;
    }
}

void PipeServer::AcceptLoop(UniqueFileHandle listening) {
    while (WaitForSingleObject(stopEvent_.get(), 0) != WAIT_OBJECT_0) {
        if (!WaitForClient(listening.get())) {
            // A client that left before being served leaves the instance unusable.
            if (WaitForSingleObject(stopEvent_.get(), 0) == WAIT_OBJECT_0) return;
            // Disconnecting resets the instance so that the next ConnectNamedPipe on the same
            // handle can succeed.
            DisconnectNamedPipe(listening.get());
            continue;
        }
        ++accepted_;
        // The next instance is created before the connected one is handed off, so one is already
        // listening while this client is served; if creating it fails, next is empty and the loop
        // ends once the handoff is done.
        UniqueFileHandle next = CreateInstance(false);
        UniqueFileHandle connected = std::move(listening);
        listening = std::move(next);

        // Joins workers that are done before adding another, so the list only grows with threads
        // that are still running.
        JoinFinishedWorkers();
        // The flag is shared between the list entry and the worker lambda; the worker sets it only
        // after Serve has returned.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard<std::mutex> hold(workersLock_);
        workers_.push_back(Worker{std::thread([this, finished](UniqueFileHandle pipe) {
                                                  Serve(std::move(pipe));
                                                  *finished = true;
                                              },
                                              std::move(connected)),
                                  finished});
        // Only the accept thread ends here; the workers already started keep running until they
        // finish or Stop joins them.
        if (!listening) return;  // no instance left to listen on
    }
}

void PipeServer::Serve(UniqueFileHandle pipe) {
    // The connection waits on the server's stop event, so Stop releases any read or write the
    // handler is blocked in.
    PipeConnection connection(std::move(pipe), stopEvent_.get());
    try {
        handler_(connection);
    } catch (...) {
        // One client's failure (out of memory, typically) ends only its connection.
    }
}

// Joins only the workers whose flag is set; they are past Serve, so each join returns promptly.
void PipeServer::JoinFinishedWorkers() {
    std::lock_guard<std::mutex> hold(workersLock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (!*it->finished) {
            ++it;
            continue;
        }
        it->thread.join();
        it = workers_.erase(it);
    }
}

}  // namespace zel
