#include "module/exports.h"

#include <type_traits>

#include "base/boundary_guard.h"
#include "base/plugin_exports.h"
#include "module/service_provider_registry.h"

using zel::ClassRegistry;
using zel::GuardBoundary;
using zel::ServiceProviderRegistry;

// Each export has the type its callers' table gives it.
static_assert(std::is_same_v<decltype(&QorDllCanUnloadNow), zel::CanUnloadNowFn>);
static_assert(std::is_same_v<decltype(&QorDllGetClassObject), zel::GetClassObjectFn>);
static_assert(std::is_same_v<decltype(&QorDllGetClassCount), zel::GetClassCountFn>);
static_assert(std::is_same_v<decltype(&QorDllGetClassInfo), zel::GetClassInfoFn>);
static_assert(std::is_same_v<decltype(&ZelDllRegisterServiceProvider), zel::RegisterProvidersFn>);
static_assert(std::is_same_v<decltype(&ZelDllUnregisterServiceProvider), zel::RegisterProvidersFn>);
static_assert(std::is_same_v<decltype(&ZelDllGetSPCLSIDCount), zel::GetProviderCountFn>);
static_assert(std::is_same_v<decltype(&ZelDllGetSPCLSIDInfo), zel::GetProviderInfoFn>);

namespace {
// The component runtime's answer for a class the module does not have.
constexpr HRESULT kClassNotRegistered = NTE_NOT_FOUND;
constexpr HRESULT kNoRecordArray = 1;
}  // namespace

extern "C" {

HRESULT __stdcall QorDllCanUnloadNow() {
    return GuardBoundary([] { return ClassRegistry::Instance().LiveObjects() == 0 ? 0 : 1; });
}

HRESULT __stdcall QorDllGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
    return GuardBoundary([&]() -> HRESULT {
        if (clsid == nullptr || iid == nullptr || object == nullptr) return E_POINTER;
        const zel::ClassEntry* entry = ClassRegistry::Instance().Find(*clsid);
        if (entry == nullptr) return kClassNotRegistered;
        return entry->creator(*iid, object);
    });
}

HRESULT __stdcall QorDllGetClassCount(uint32_t* count) {
    return GuardBoundary([&]() -> HRESULT {
        if (count == nullptr) return E_POINTER;
        *count = ClassRegistry::Instance().Count();
        return 0;
    });
}

HRESULT __stdcall QorDllGetClassInfo(zel::ClassInfo* records, int32_t capacity) {
    return GuardBoundary([&]() -> HRESULT {
        if (records == nullptr) return kNoRecordArray;
        ClassRegistry::Instance().CopyInfo(records, capacity);
        return 0;
    });
}

HRESULT __stdcall ZelDllRegisterServiceProvider() {
    return GuardBoundary([] { return static_cast<HRESULT>(ServiceProviderRegistry::Instance().RegisterAll()); });
}

HRESULT __stdcall ZelDllUnregisterServiceProvider() {
    return GuardBoundary([] { return static_cast<HRESULT>(ServiceProviderRegistry::Instance().UnregisterAll()); });
}

HRESULT __stdcall ZelDllGetSPCLSIDCount(uint32_t* count) {
    return GuardBoundary([&]() -> HRESULT {
        if (count == nullptr) return E_POINTER;
        *count = ServiceProviderRegistry::Instance().Count();
        return 0;
    });
}

HRESULT __stdcall ZelDllGetSPCLSIDInfo(GUID* clsids, uint32_t capacity) {
    return GuardBoundary([&]() -> HRESULT {
        if (clsids == nullptr) return capacity == 0 ? 0 : E_POINTER;
        ServiceProviderRegistry::Instance().CopyClsids(clsids, capacity);
        return 0;
    });
}

}  // extern "C"
