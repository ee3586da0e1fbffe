/*
 * Implements the exported entry points by routing each call through GuardBoundary to the two
 * registry singletons. Class creation and the class list come from ClassRegistry; provider
 * registration and the provider CLSID list come from ServiceProviderRegistry. Pointer arguments
 * are checked before any registry is touched, and every result goes back as an HRESULT.
 */
#include "module/exports.h"

#include "base/boundary_guard.h"
#include "module/service_provider_registry.h"

using zel::ClassRegistry;
using zel::GuardBoundary;
using zel::kNullPointer;
using zel::ServiceProviderRegistry;

namespace {
constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80090011);
constexpr HRESULT kNoRecordArray = 1;
}  // namespace

extern "C" {

HRESULT __stdcall QorDllCanUnloadNow() {
    // Answers 0 (may unload) only when the live object count is zero, and 1 otherwise.
    return GuardBoundary([] { return ClassRegistry::Instance().LiveObjects() == 0 ? 0 : 1; });
}

HRESULT __stdcall QorDllGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
    return GuardBoundary([&]() -> HRESULT {
        if (clsid == nullptr || iid == nullptr || object == nullptr) return kNullPointer;
        const zel::ClassEntry* entry = ClassRegistry::Instance().Find(*clsid);
        // An unknown CLSID gets kClassNotRegistered; a known one's creator does the rest with the
        // requested IID and the caller's out pointer.
        if (entry == nullptr) return kClassNotRegistered;
        return entry->creator(*iid, object);
    });
}

HRESULT __stdcall QorDllGetClassCount(uint32_t* count) {
    return GuardBoundary([&]() -> HRESULT {
        if (count == nullptr) return kNullPointer;
        *count = ClassRegistry::Instance().Count();
        return 0;
    });
}

HRESULT __stdcall QorDllGetClassInfo(zel::ClassInfo* records, int32_t capacity) {
    return GuardBoundary([&]() -> HRESULT {
        // A null array answers 1, not kNullPointer. A capacity of zero or less writes nothing and
        // still answers 0.
        if (records == nullptr) return kNoRecordArray;
        ClassRegistry::Instance().CopyInfo(records, capacity);
        return 0;
    });
}

HRESULT __stdcall ZelDllRegisterServiceProvider() {
    // The registry's Win32 code passes through unchanged as the HRESULT, so 0 means every registry
    // step succeeded.
    return GuardBoundary([] { return static_cast<HRESULT>(ServiceProviderRegistry::Instance().RegisterAll()); });
}

HRESULT __stdcall ZelDllUnregisterServiceProvider() {
    return GuardBoundary([] { return static_cast<HRESULT>(ServiceProviderRegistry::Instance().UnregisterAll()); });
}

HRESULT __stdcall ZelDllGetSPCLSIDCount(uint32_t* count) {
    return GuardBoundary([&]() -> HRESULT {
        if (count == nullptr) return kNullPointer;
        *count = ServiceProviderRegistry::Instance().Count();
        return 0;
    });
}

HRESULT __stdcall ZelDllGetSPCLSIDInfo(GUID* clsids, uint32_t capacity) {
    return GuardBoundary([&]() -> HRESULT {
        // A null array is accepted only when nothing is to be written.
        if (clsids == nullptr) return capacity == 0 ? 0 : kNullPointer;
        ServiceProviderRegistry::Instance().CopyClsids(clsids, capacity);
        return 0;
    });
}

}  // extern "C"
