#include "callback/begun_file_sizes.h"

#include <algorithm>
#include <cwchar>

namespace zel {

bool BegunFileSizes::TryQueue(const wchar_t* path) {
    if (path == nullptr) return true;
    const size_t length = wcslen(path);
    return length < kQueuedChars && QueueLocked(path, length);
}

void BegunFileSizes::Add(const wchar_t* path) {
    if (path == nullptr) return;
    const size_t length = wcslen(path);
    // A queue that was just read takes any shorter path whole.
    while (length < kQueuedChars) {
        {
            RankedLockHold hold(queueLock_);
            if (QueueLocked(path, length)) return;
        }
        RankedLockHold sum(sumLock_);
        SumQueued();
    }
    RankedLockHold sum(sumLock_);
    bytes_ += folders_.SizeOnDisk(path);
}

bool BegunFileSizes::QueueLocked(const wchar_t* path, size_t length) {
    if (queued_.capacity() == 0) Reserve();
    const size_t comparable = std::min(length, lastQueued_.size());
    size_t kept = 0;
    while (kept < comparable && lastQueued_[kept] == path[kept]) ++kept;
    const size_t rest = length - kept;
    if (queued_.size() == kQueuedFiles || chars_.size() + rest + 1 > kQueuedChars) return false;
    // The one step that may allocate, first: if it throws, nothing has changed.
    lastQueued_.replace(kept, std::wstring::npos, path + kept, rest);
    queued_.push_back({GetCurrentThreadId(), static_cast<uint32_t>(kept), static_cast<uint32_t>(chars_.size())});
    chars_.insert(chars_.end(), path + kept, path + length + 1);
    return true;
}

// A queue without blocks (the first, and the sum's first, which it is given at the first
// sum) takes the whole room at once (pages untouched cost nothing), so that no file's add
// grows a block.
void BegunFileSizes::Reserve() {
    queued_.reserve(kQueuedFiles);
    chars_.reserve(kQueuedChars);
}

uint64_t BegunFileSizes::Bytes() {
    RankedLockHold sum(sumLock_);
    SumQueued();
    return bytes_;
}

void BegunFileSizes::SumQueued() {
    {
        RankedLockHold hold(queueLock_);
        queued_.swap(summing_);
        chars_.swap(summingChars_);
        lastQueued_.clear();  // the next queue's first path is whole
    }
    rebuilt_.clear();
    // Handed to the listings kAskedAtOnce at a time, so that their bookkeeping runs in a row.
    FolderSizeListing::AskedFile files[FolderSizeListing::kAskedAtOnce];
    for (size_t at = 0; at < summing_.size();) {
        const size_t count = RebuildPaths(at, files);
        bytes_ += folders_.SumOfSizesOnDisk(files, count);
        at += count;
    }
    summing_.clear();
    summingChars_.clear();
}

size_t BegunFileSizes::RebuildPaths(size_t at, FolderSizeListing::AskedFile* files) {
    sumPaths_.clear();
    size_t starts[FolderSizeListing::kAskedAtOnce];
    size_t count = 0;
    for (; at + count < summing_.size() && count < FolderSizeListing::kAskedAtOnce; ++count) {
        const Queued& file = summing_[at + count];
        // Rebuilding a path again gives the same path: the one that did not fit is
        // rebuilt first next time.
        rebuilt_.replace(file.kept, std::wstring::npos, summingChars_.data() + file.start);
        if (count > 0 && sumPaths_.size() + rebuilt_.size() + 1 > kQueuedChars) break;
        starts[count] = sumPaths_.size();
        sumPaths_.insert(sumPaths_.end(), rebuilt_.c_str(), rebuilt_.c_str() + rebuilt_.size() + 1);
    }
    for (size_t i = 0; i < count; ++i) files[i] = {sumPaths_.data() + starts[i], summing_[at + i].walk};
    return count;
}

}  // namespace zel
