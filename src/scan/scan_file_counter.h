// ScanFileCounter: counts the files under one scan session's targets, for the progress
// estimate. The session manager prepares one per session, adds the roots of each target,
// runs one thread on it when the session starts, and stops, waits for and destroys it
// when the session is stopped or closed. The walk is breadth first and holds no lock
// while it lists a directory; a finished, unstopped walk hands the total (files found
// plus single-file targets) to the session's callback through its owner.
//
// Linked directories (junctions, symbolic links: reparse points) are not descended, as
// the engine's own walk does not descend them: a link cycle cannot keep a walk running,
// and the count matches what the scan visits.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "base/com_ref.h"
#include "base/win_handles.h"
#include "callback/zel_scan_query.h"

namespace zel {

// What a counter needs of its owner (the session manager): the session's callback, asked
// for on the counter's thread when a walk delivers its total.
class ScanFileCounterOwner {
public:
    // The session's callback with a reference for the caller; null without one.
    virtual ComRef<IZelScanQueryEx> GetQueryEx(const GUID& key) = 0;

protected:
    ~ScanFileCounterOwner() = default;
};

class ScanFileCounter {
public:
    ScanFileCounter();
    ~ScanFileCounter() = default;
    ScanFileCounter(const ScanFileCounter&) = delete;
    ScanFileCounter& operator=(const ScanFileCounter&) = delete;

    // Makes the counter ready for a session: queues emptied, single-file count 0, stop
    // flag and done mark cleared, no thread claimed. The stop flag is cleared here and
    // only here, so a Stop that comes before the thread runs is never lost.
    void Prepare(const GUID& sessionKey, ScanFileCounterOwner* owner);

    void AddRoot(const wchar_t* directory);  // a path ending with "\"; null does nothing
    void AddSingleFile() { singleFiles_.fetch_add(1); }
    void Clear();

    // The walk on the calling thread.
    void Run();
    void Stop() { stopped_.store(true); }
    bool IsStopped() const { return stopped_.load(); }
    uint64_t GetFileCount() const { return count_; }

    // At most one thread per preparation: the first claim answers true, later ones false.
    [[nodiscard]] bool ClaimThread();
    // Whether a thread was claimed; a counter without one is never waited for.
    bool ThreadClaimed() const { return claimed_.load(); }
    // Set once by the claimed thread at its end (or when its thread could not start).
    void MarkDone();
    bool IsDone() const { return done_.load(); }
    // Returns once the claimed thread has ended; at once when no thread was claimed.
    void WaitUntilDone();

    // Thread procedure: walk, deliver the total unless stopped, mark done. 1 for a null
    // counter, else 0. The counter must outlive the thread: its owner waits for the mark.
    static DWORD WINAPI ThreadProc(void* counter);

private:
    friend class ScanAccessForTesting;  // tests' own; never built into the library

    void Walk();
    void ListDirectory(const std::wstring& directory);
    void DeliverTotal();

    uint64_t count_ = 0;                 // written and read by the walking thread only
    std::deque<std::wstring> work_;      // directories still to visit, each ending with "\"
    std::atomic<bool> stopped_{false};
    std::deque<std::wstring> roots_;     // in the order added
    CriticalSection lock_;               // guards the two queues
    GUID sessionKey_ = {};
    std::atomic<uint64_t> singleFiles_{0};
    ScanFileCounterOwner* owner_ = nullptr;
    std::atomic<bool> claimed_{false};
    std::atomic<bool> done_{false};
    UniqueHandle doneEvent_;             // manual reset, set with the done mark
};

}  // namespace zel
