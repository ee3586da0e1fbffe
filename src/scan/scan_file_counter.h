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
#include <functional>
#include <string>

#include "base/win_handles.h"

namespace zel {

class ScanSessionManager;

class ScanFileCounter {
public:
    ScanFileCounter();
    ~ScanFileCounter() = default;
    ScanFileCounter(const ScanFileCounter&) = delete;
    ScanFileCounter& operator=(const ScanFileCounter&) = delete;

    // Makes the counter ready for a session: queues emptied, single-file count 0, stop
    // flag and done mark cleared, no thread claimed. The stop flag is cleared here and
    // only here, so a Stop that comes before the thread runs is never lost.
    void Prepare(const GUID& sessionKey, ScanSessionManager* owner);

    void AddRoot(const wchar_t* directory);  // a path ending with "\"; null does nothing
    void AddSingleFile() { singleFiles_.fetch_add(1); }
    void Clear();

    // The walk on the calling thread.
    void Run();
    void Stop() { stopped_.store(true); }
    bool IsStopped() const { return stopped_.load(); }
    uint64_t GetFileCount() const { return count_; }
    uint64_t GetSingleFileCount() const { return singleFiles_.load(); }
    const GUID& SessionKey() const { return sessionKey_; }

    // At most one thread per preparation: the first claim answers true, later ones false.
    bool ClaimThread();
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

    // Test seam: runs on the counter's thread after the walk, once it has decided to
    // deliver the total and before it asks the owner for the session's callback.
    void SetBeforeDeliveryHook(std::function<void(ScanFileCounter&)> hook) { beforeDelivery_ = std::move(hook); }

private:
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
    ScanSessionManager* owner_ = nullptr;
    std::atomic<bool> claimed_{false};
    std::atomic<bool> done_{false};
    UniqueHandle doneEvent_;             // manual reset, set with the done mark
    std::function<void(ScanFileCounter&)> beforeDelivery_;
};

}  // namespace zel
