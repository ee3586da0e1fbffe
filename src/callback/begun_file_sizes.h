// The bytes scanned of a full-disk session: the sizes on disk of the files it began,
// summed when the progress asks for them. A begin event only queues the file's path (a
// copy into one buffer, under a lock of its own), so that no engine thread waits on a
// size read; the sizes are read (through the folder listings, folder_size_listing.h) by
// the next progress query, on its own thread, or by the begin event that finds the queue
// full. So every answer counts the size of every file begun before it, and what waits
// stays bounded (kQueuedFiles paths, kQueuedChars characters, twice: the queue and the sum
// under way).
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "callback/callback_locks.h"
#include "callback/folder_size_listing.h"

namespace zel {

class BegunFileSizes {
public:
    static constexpr size_t kQueuedFiles = 4096;
    static constexpr size_t kQueuedChars = size_t(512) << 10;

    // The file the calling engine thread began. Called with no other lock held: when
    // the queue is full it reads the queued sizes first.
    void Add(const wchar_t* path);
    // The sizes on disk of every file added before the call. Reads what is queued:
    // called with no other lock held.
    uint64_t Bytes();

private:
    struct Queued {
        DWORD walk;      // the engine thread that began it
        uint32_t start;  // of its path in the characters
    };

    // Under sumLock_: reads the sizes of every file queued so far.
    void SumQueued();
    // Under queueLock_, for a queue without blocks (twice in a session at most).
    void Reserve();

    RankedLock sumLock_{CallbackLockRank::kBegunFileSum};  // one sum at a time, and what it uses
    RankedLock queueLock_{CallbackLockRank::kBegunFileQueue};  // queued_, chars_
    std::vector<Queued> queued_;
    std::vector<wchar_t> chars_;  // the queued paths, each with its terminating NUL
    // The sum's: the queue it took (its blocks the next queue's, no allocation under the
    // queue lock), the listings and the bytes.
    std::vector<Queued> summing_;
    std::vector<wchar_t> summingChars_;
    FolderSizeListing folders_;
    uint64_t bytes_ = 0;
};

}  // namespace zel
