// The bytes scanned of a full-disk session: the sizes on disk of the files it began,
// summed when the progress asks for them. A begin event only queues the file's path,
// under the lock it already holds (its owner's, given at construction), so that no engine
// thread waits on a size read; the sizes are read (through the folder listings,
// folder_size_listing.h) by the next progress query, on its own thread, or by the begin
// event that finds the queue full, once it has left its locks. So every answer counts
// the size of every file begun before it, and what waits stays bounded (kQueuedFiles
// paths, kQueuedChars characters, twice: the queue and the sum under way).
//
// A queued path keeps only what differs from the path queued before it (a walk begins a
// folder's files one after another: mostly the file's name), so that a begin writes a few
// characters into the queue's room, not the whole path into memory it has not touched
// yet: under Wine each page first touched costs a fault of some microseconds.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "callback/callback_locks.h"
#include "callback/folder_size_listing.h"

namespace zel {

class BegunFileSizes {
public:
    static constexpr size_t kQueuedFiles = 4096;
    static constexpr size_t kQueuedChars = size_t(512) << 10;

    // `queueLock`: the owner's lock that guards the queue, taken by the sum only to take
    // the queue over; it outlives this object.
    explicit BegunFileSizes(RankedLock& queueLock) noexcept : queueLock_(queueLock) {}

    // Under the queue lock: queues the file the calling engine thread began; false when
    // the queue has no room for it, which Add then reads.
    [[nodiscard]] bool TryQueue(const wchar_t* path);
    // The file the calling engine thread began. Called with no lock held: when the queue
    // is full it reads the queued sizes first; a path of kQueuedChars characters or more
    // is read at once.
    void Add(const wchar_t* path);
    // The sizes on disk of every file added before the call. Reads what is queued:
    // called with no other lock held.
    uint64_t Bytes();

private:
    struct Queued {
        DWORD walk;     // the engine thread that began it
        uint32_t kept;  // characters it shares with the path queued before it
        uint32_t start; // of the rest of it (with its terminating NUL) in the characters
    };

    // Under queueLock_: queues the path, or answers false when the queue has no room.
    bool QueueLocked(const wchar_t* path, size_t length);
    // Under sumLock_: reads the sizes of every file queued so far.
    void SumQueued();
    // Under sumLock_: the next files of the sum's queue from `at`, their paths rebuilt
    // into sumPaths_ (at most kAskedAtOnce of them, about kQueuedChars characters);
    // answers how many.
    size_t RebuildPaths(size_t at, FolderSizeListing::AskedFile* files);
    // Under queueLock_, for a queue without blocks (twice in a session at most).
    void Reserve();

    RankedLock sumLock_{CallbackLockRank::kBegunFileSum};  // one sum at a time, and what it uses
    RankedLock& queueLock_;  // the owner's: queued_, chars_, lastQueued_
    std::vector<Queued> queued_;
    std::vector<wchar_t> chars_;  // what each queued path adds, each with its terminating NUL
    std::wstring lastQueued_;     // the queue's last path, whole
    // The sum's: the queue it took (its blocks the next queue's, no allocation under the
    // queue lock), the paths rebuilt from it, the listings and the bytes.
    std::vector<Queued> summing_;
    std::vector<wchar_t> summingChars_;
    std::wstring rebuilt_;           // the last path rebuilt
    std::vector<wchar_t> sumPaths_;  // the rebuilt paths handed to the listings
    FolderSizeListing folders_;
    uint64_t bytes_ = 0;
};

}  // namespace zel
