// The exports of dov.dll: the component runtime's four class entries, the failure
// injection of public/dov_failures.h and the test queries of public/dov_test_queries.h.
#include <windows.h>

#include <cstdint>

#include "com_object.h"
#include "failure_injection.h"
#include "option_log.h"
#include "base/boundary_guard.h"
#include "platform.h"
#include "public/dov_classes.h"
#include "public/dov_failures.h"
#include "public/dov_option_log.h"
#include "public/dov_test_queries.h"

namespace zel::dov {
namespace {

// The number of live component objects, changed only with Interlocked calls, and the value
// QorDllCanUnloadNow answers from.
volatile LONG liveObjects = 0;

// Returned for a class identifier that this module does not serve.
constexpr HRESULT kUnknownClass = static_cast<HRESULT>(0x80090011);

struct ClassEntry {
    const CLSID& clsid;
    const char* progId;
};
// QorDllGetClassCount and QorDllGetClassInfo report from this table. The platform entry is served
// by its own branch in QorDllGetClassObject.
const ClassEntry kClasses[] = {
    {dov_classes::kPlatform, Dov::kPlatformProgId},
    {dov_classes::kExtendFilter, Dov::kExtendFilterProgId},
    {dov_classes::kPathNameFilter, Dov::kPathNameFilterProgId},
};

}  // namespace

void ModuleCount::Created() { InterlockedIncrement(&liveObjects); }
void ModuleCount::Destroyed() { InterlockedDecrement(&liveObjects); }
LONG LiveObjects() { return liveObjects; }

}  // namespace zel::dov

using namespace zel::dov;

extern "C" {

// Returns 0 when no object is live and 1 otherwise.
HRESULT __stdcall QorDllCanUnloadNow() { return LiveObjects() == 0 ? 0 : 1; }

HRESULT __stdcall QorDllGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
    return zel::GuardBoundary([&]() -> HRESULT {
        if (clsid == nullptr || iid == nullptr || object == nullptr) return E_POINTER;
        *object = nullptr;
        // Each request makes a new platform object, and its QueryInterface decides whether the
        // interface is served.
        if (*clsid == dov_classes::kPlatform) return Platform::Make()->QueryInterface(*iid, object);
        for (const ClassEntry& entry : kClasses) {
            // The filter classes are built by CreateItemList from their prog id.
            if (*clsid == entry.clsid) return CreateItemList(entry.progId, *iid, object);
        }
        return kUnknownClass;
    });
}

HRESULT __stdcall QorDllGetClassCount(uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<uint32_t>(sizeof kClasses / sizeof kClasses[0]);
    return 0;
}

HRESULT __stdcall QorDllGetClassInfo(dov_classes::ClassInfo* records, int32_t capacity) {
    // A null array gives 1. Otherwise at most capacity records are filled, none when capacity is
    // zero or less, and 0 is returned even when the table is cut short.
    if (records == nullptr) return 1;
    int32_t i = 0;
    for (const ClassEntry& entry : kClasses) {
        if (i >= capacity) break;
        records[i++] = {entry.clsid, entry.progId, 0};
    }
    return 0;
}

HRESULT __stdcall DovInjectFailure(const char* component, DWORD slot, HRESULT code) {
    if (component == nullptr) return E_POINTER;
    return zel::GuardBoundary([&] {
        InjectFailure(component, slot, code);
        return S_OK;
    });
}

void __stdcall DovClearFailures() { ClearFailures(); }

DWORD __stdcall DovManagerOptionLog(const char* manager, wchar_t* buffer, DWORD size) {
    // A null manager name gives 0, which no real log length can give, since the count always
    // includes the terminator.
    if (manager == nullptr) return 0;
    return zel::GuardBoundary([&]() -> DWORD {
        const std::wstring log = ManagerOptionLog(manager);
        // The count includes the terminator, so a log "ab" needs 3. The copy is made only when the
        // buffer holds it all, and the count is returned either way, so a call with a null buffer
        // tells the size to allocate.
        const DWORD needed = static_cast<DWORD>(log.size() + 1);
        if (buffer != nullptr && size >= needed) {
            log.copy(buffer, log.size());
            buffer[log.size()] = L'\0';
        }
        return needed;
    });
}

void __stdcall DovClearManagerOptionLog() { ClearManagerOptionLog(); }

LONG __stdcall DovOpenTaskCount() { return OpenTaskCount(); }

}  // extern "C"
