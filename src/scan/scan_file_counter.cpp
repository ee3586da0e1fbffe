#include "scan/scan_file_counter.h"

#include <cwchar>

namespace zel {
namespace {

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

}  // namespace

ScanFileCounter::ScanFileCounter() : doneEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void ScanFileCounter::Prepare(const GUID& sessionKey, ScanFileCounterOwner* owner) {
    Clear();
    sessionKey_ = sessionKey;
    owner_ = owner;
    singleFiles_.store(0);
    count_ = 0;
    stopped_.store(false);
    claimed_.store(false);
    done_.store(false);
    if (doneEvent_) ResetEvent(doneEvent_.get());
}

void ScanFileCounter::AddRoot(const wchar_t* directory) {
    if (directory == nullptr) return;
    CriticalSectionLock hold(lock_);
    roots_.emplace_back(directory);
}

void ScanFileCounter::Clear() {
    CriticalSectionLock hold(lock_);
    work_.clear();
    roots_.clear();
}

bool ScanFileCounter::ClaimThread() {
    bool expected = false;
    return claimed_.compare_exchange_strong(expected, true);
}

void ScanFileCounter::MarkDone() {
    // The waiter may destroy the counter as soon as it sees the mark: nothing of it is
    // touched after the store but the event handle read before it.
    const HANDLE done = doneEvent_.get();
    done_.store(true);
    if (done != nullptr) SetEvent(done);
}

void ScanFileCounter::WaitUntilDone() {
    if (!ThreadClaimed()) return;
    if (doneEvent_) {
        WaitForSingleObject(doneEvent_.get(), INFINITE);
        return;
    }
    while (!IsDone()) Sleep(50);  // no event could be made: poll the mark
}

void ScanFileCounter::Run() {
    {
        CriticalSectionLock hold(lock_);
        work_.assign(roots_.begin(), roots_.end());
    }
    count_ = 0;
    Walk();
}

void ScanFileCounter::Walk() {
    // Only this thread touches the work queue between Run's copy and the end of the walk
    // (Clear runs on this thread afterwards, or on the owner's once the thread is done).
    while (!work_.empty() && !IsStopped()) {
        ListDirectory(work_.front());
        work_.pop_front();
    }
}

void ScanFileCounter::ListDirectory(const std::wstring& directory) {
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileExW((directory + L"*.*").c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return;  // missing or unreadable: nothing seen
    do {
        if (IsDotEntry(data.cFileName)) continue;
        if (IsStopped()) return;
        const DWORD attributes = data.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            ++count_;
        } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            work_.push_back(directory + data.cFileName + L"\\");
        }
    } while (FindNextFileW(find.get(), &data));
}

void ScanFileCounter::DeliverTotal() {
    const uint64_t total = count_ + singleFiles_.load();
    if (owner_ != nullptr) {
        const ComRef<IZelScanQueryEx> query = owner_->GetQueryEx(sessionKey_);
        if (query) query->SetTotalFileCount(total);
    }
    Clear();
    singleFiles_.store(0);
}

DWORD WINAPI ScanFileCounter::ThreadProc(void* param) {
    auto* counter = static_cast<ScanFileCounter*>(param);
    if (counter == nullptr) return 1;
    try {
        counter->Run();
        if (!counter->IsStopped()) counter->DeliverTotal();
    } catch (...) {
        // Out of memory in the walk: no total; the estimate keeps its other scale.
    }
    counter->MarkDone();  // the last touch: the owner may destroy the counter from here on
    return 0;
}

}  // namespace zel
