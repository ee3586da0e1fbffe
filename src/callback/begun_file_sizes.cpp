#include "callback/begun_file_sizes.h"

#include <algorithm>
#include <cwchar>
#include <utility>

namespace zel {

void BegunFileSizes::Add(const wchar_t* path) {
    if (path == nullptr) return;
    const size_t length = wcslen(path);
    for (;;) {
        {
            RankedLockHold hold(queueLock_);
            if (queued_.capacity() == 0) Reserve();
            if (queued_.size() < kQueuedFiles && chars_.size() + length + 1 <= kQueuedChars) {
                queued_.push_back({GetCurrentThreadId(), static_cast<uint32_t>(chars_.size())});
                chars_.insert(chars_.end(), path, path + length + 1);
                return;
            }
            // A path longer than the whole queue holds is read at once.
            if (queued_.empty()) break;
        }
        RankedLockHold sum(sumLock_);
        SumQueued();
    }
    RankedLockHold sum(sumLock_);
    bytes_ += folders_.SizeOnDisk(path);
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
    }
    // Handed to the listings kAskedAtOnce at a time, so that their bookkeeping runs in a row.
    constexpr size_t kChunk = FolderSizeListing::kAskedAtOnce;
    FolderSizeListing::AskedFile chunk[kChunk];
    for (size_t at = 0; at < summing_.size(); at += kChunk) {
        const size_t count = std::min(kChunk, summing_.size() - at);
        for (size_t i = 0; i < count; ++i) {
            const Queued& file = summing_[at + i];
            chunk[i] = {summingChars_.data() + file.start, file.walk};
        }
        bytes_ += folders_.SumOfSizesOnDisk(chunk, count);
    }
    summing_.clear();
    summingChars_.clear();
}

}  // namespace zel
