// What the tests reach inside the session manager, its file counters, the provider and
// the event log. ScanAccessForTesting is the friend those classes name; it is defined
// here alone, so only test code (and the test builds of the DLL) compiles any of it and
// the shipped library carries none of it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "callback/scan_event_log.h"
#include "scan/scan_file_counter.h"
#include "scan/scan_session_manager.h"
#include "scan/zel_scan_service_provider.h"

namespace zel {

class ScanAccessForTesting {
public:
    // The sessions the manager holds (under the session lock).
    static size_t SessionCount(ScanSessionManager& manager) {
        CriticalSectionLock hold(manager.sessionLock_);
        return manager.sessions_.size();
    }
    // The key's counter, or null; the pointer is valid until the counter is stopped.
    static ScanFileCounter* CounterOf(ScanSessionManager& manager, const GUID& key) {
        CriticalSectionLock hold(manager.workerLock_);
        const auto it = manager.counters_.find(key);
        return it == manager.counters_.end() ? nullptr : it->second.get();
    }
    // The single files the counter holds beside its walk's count.
    static uint64_t SingleFilesOf(const ScanFileCounter& counter) { return counter.singleFiles_.load(); }
    // Puts `owner` in the counter's owner's place; answers the one it replaced. Only
    // before the counter's thread starts.
    static ScanFileCounterOwner* ReplaceOwner(ScanFileCounter& counter, ScanFileCounterOwner* owner) {
        return std::exchange(counter.owner_, owner);
    }

    static ScanSessionManager& Manager(ZelScanServiceProvider& provider) { return provider.manager_; }
    static bool Initialized(const ZelScanServiceProvider& provider) { return provider.gate_.IsOpen(); }
    // The duplicate of the first caller token a session creation captured, or null.
    static HANDLE KeptCallerToken(const ZelScanServiceProvider& provider) { return provider.keptToken_.Get(); }

    // The log writes into `path` from now on: what is queued is written and the open file
    // closed, then, while the log has uses, it is opened there. The open's code, else 0.
    static HRESULT MoveEventLog(ScanEventLog& log, const std::wstring& path) {
        bool write = false;
        {
            RankedLockHold hold(log.useLock_);
            write = log.CloseHeld();
        }
        if (write) log.WriteQueued();
        RankedLockHold hold(log.useLock_);
        log.path_ = path;
        return log.uses_ > 0 ? log.OpenHeld() : 0;
    }
    static bool EventLogOpen(ScanEventLog& log) {
        RankedLockHold hold(log.queueLock_);
        return static_cast<bool>(log.file_);
    }
};

namespace test {

inline size_t SessionCount(ScanSessionManager& manager) { return ScanAccessForTesting::SessionCount(manager); }
inline ScanFileCounter* CounterOf(ScanSessionManager& manager, const GUID& key) {
    return ScanAccessForTesting::CounterOf(manager, key);
}
inline uint64_t SingleFilesOf(const ScanFileCounter& counter) { return ScanAccessForTesting::SingleFilesOf(counter); }
inline ScanSessionManager& ManagerOf(ZelScanServiceProvider& provider) { return ScanAccessForTesting::Manager(provider); }
inline bool Initialized(const ZelScanServiceProvider& provider) { return ScanAccessForTesting::Initialized(provider); }
inline HANDLE KeptCallerToken(const ZelScanServiceProvider& provider) {
    return ScanAccessForTesting::KeptCallerToken(provider);
}
// The process-wide event log (or the given one) written into `path` from now on.
inline HRESULT MoveEventLog(const std::wstring& path, ScanEventLog& log = ScanEventLog::Instance()) {
    return ScanAccessForTesting::MoveEventLog(log, path);
}
// Whether the log has its file open.
inline bool EventLogOpen(ScanEventLog& log = ScanEventLog::Instance()) { return ScanAccessForTesting::EventLogOpen(log); }

// Runs `step` on the counter's thread after the walk, once the counter has decided to
// deliver its total and before it asks its owner for the session's callback: it stands
// between the counter and its owner. Made before the counter's thread starts; it must
// outlive the walk (the counter is not handed back its owner: it may be gone first).
class BeforeDelivery final : public ScanFileCounterOwner {
public:
    BeforeDelivery(ScanFileCounter& counter, std::function<void(ScanFileCounter&)> step)
        : counter_(counter), step_(std::move(step)), owner_(ScanAccessForTesting::ReplaceOwner(counter, this)) {}
    BeforeDelivery(const BeforeDelivery&) = delete;
    BeforeDelivery& operator=(const BeforeDelivery&) = delete;

    ComRef<IZelScanQueryEx> GetQueryEx(const GUID& key) override {
        step_(counter_);
        return owner_ != nullptr ? owner_->GetQueryEx(key) : ComRef<IZelScanQueryEx>();
    }

private:
    ScanFileCounter& counter_;
    std::function<void(ScanFileCounter&)> step_;
    ScanFileCounterOwner* owner_;
};

}  // namespace test
}  // namespace zel
