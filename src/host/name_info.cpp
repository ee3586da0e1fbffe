/*
 * Resolves the host's name-info query method once through the base library and forwards each
 * QueryNameInfo call to it.
 */
#include "host/name_info.h"

#include <atomic>

#include "base/static_mutex.h"
#include "host/zel_base_library.h"

namespace zel {

namespace {

// Constant-initialised: valid before any load-time code runs.
StaticMutex nameInfoLock;
std::atomic<ZelNameInfoQueryFn> nameInfoQuery{nullptr};

// The resolved method, or the code why there is none.
HRESULT ResolveNameInfoQuery(ZelNameInfoQueryFn* query) {
    *query = nameInfoQuery.load(std::memory_order_acquire);
    // The acquire load lets calls after the first skip the lock. The second load under the lock
    // keeps two first callers from both resolving and storing.
    if (*query != nullptr) return 0;
    StaticMutexLock hold(nameInfoLock);
    *query = nameInfoQuery.load(std::memory_order_relaxed);
    if (*query != nullptr) return 0;
    const ZelBaseGetSystemMethodFn getMethod = ZelBaseLibrary::Instance().GetSystemMethod();
    if (getMethod == nullptr) return kZelBaseEntryMissing;
    void* method = nullptr;
    const HRESULT resolved = getMethod("QNameInfoSys", "zel_nameinfo_query", &method);
    // No failure path stores anything, so the next call tries the resolution again.
    if (resolved != 0) return resolved;
    if (method == nullptr) return kZelBaseEntryMissing;
    *query = reinterpret_cast<ZelNameInfoQueryFn>(method);
    nameInfoQuery.store(*query, std::memory_order_release);
    return 0;
}

}  // namespace

HRESULT QueryNameInfo(uint32_t context, const wchar_t* path, void* record, uint32_t reserved) {
    ZelNameInfoQueryFn query = nullptr;
    const HRESULT resolved = ResolveNameInfoQuery(&query);
    if (resolved != 0) return resolved;
    return query(context, path, record, reserved);
}

}  // namespace zel
