// Lookups of a session's task and callback, each under the session lock.
#include "scan/scan_session_manager.h"

namespace zel {

// The callback's reference is taken under the session lock, so the caller can go on using it after
// the lock is released; an unknown key answers null.
ComRef<IZelScanQueryEx> ScanSessionManager::GetQueryEx(const GUID& key) {
    CriticalSectionLock hold(sessionLock_);
    const auto it = callbacks_.find(key);
    if (it == callbacks_.end()) return ComRef<IZelScanQueryEx>();
    return ComRef<IZelScanQueryEx>::Share(it->second.get());
}

// Wraps the very reference GetQueryEx took, so no second reference is added.
ComRef<IZelScanQuery> ScanSessionManager::GetQuery(const GUID& key) {
    return ComRef<IZelScanQuery>(GetQueryEx(key).release());
}

void ScanSessionManager::SetCallback(const GUID& key, IZelScanQueryEx* callback) {
    ComRef<IZelScanQueryEx> added = ComRef<IZelScanQueryEx>::Share(callback);
    // Declared before the lock, so the replaced callback is released only after the lock is.
    ComRef<IZelScanQueryEx> replaced;
    CriticalSectionLock hold(sessionLock_);
    ComRef<IZelScanQueryEx>& slot = callbacks_[key];
    replaced = std::move(slot);
    slot = std::move(added);
}

void ScanSessionManager::RemoveCallback(const GUID& key) {
    // As in SetCallback, the removed callback is released after the session lock.
    ComRef<IZelScanQueryEx> removed;
    CriticalSectionLock hold(sessionLock_);
    const auto it = callbacks_.find(key);
    if (it == callbacks_.end()) return;
    removed = std::move(it->second);
    callbacks_.erase(it);
}

SessionLease ScanSessionManager::FindSession(const GUID& key) {
    CriticalSectionLock hold(sessionLock_);
    const auto it = sessions_.find(key);
    if (it == sessions_.end()) return SessionLease();
    return SessionLease(it->second);
}

}  // namespace zel
