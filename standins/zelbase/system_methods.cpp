// Methods of the host's in-process services, reached by service and method name. The
// one service here is the name-info service "QNameInfoSys": its "zel_nameinfo_query"
// (context, UTF-16 path, answer record, 0) knows no names, so it clears the record's
// flag word (its first 32 bits) and answers 0.
#include <cstring>

#include "zelbase_exports.h"
#include "zelbase_state.h"
#include "zelbase_test_controls.h"

namespace zelbase {

SystemMethodTestState& SystemMethodTest() {
    static SystemMethodTestState state;
    return state;
}

}  // namespace zelbase

namespace {

HRESULT __stdcall NameInfoQuery(uint32_t context, const wchar_t* path, void* record, uint32_t reserved) {
    const uintptr_t values[4] = {context, reinterpret_cast<uintptr_t>(path), reinterpret_cast<uintptr_t>(record),
                                 reserved};
    std::memcpy(zelbase::SystemMethodTest().lastNameInfo, values, sizeof(values));
    if (record != nullptr) *static_cast<uint32_t*>(record) = 0;
    return 0;
}

}  // namespace

extern "C" {

ZELBASE_EXPORT zel_base_get_system_method(const char* service, const char* method, void** function) {
    if (service == nullptr || method == nullptr || function == nullptr) return zelbase::kBadArgument;
    zelbase::SystemMethodTestState& test = zelbase::SystemMethodTest();
    InterlockedIncrement(&test.calls);
    if (test.delayMs != 0) Sleep(test.delayMs);
    if (InterlockedDecrement(&test.faultsLeft) >= 0) return test.faultCode;
    InterlockedIncrement(&test.faultsLeft);  // stays at 0 once the faults are used up
    if (std::strcmp(service, "QNameInfoSys") != 0 || std::strcmp(method, "zel_nameinfo_query") != 0) {
        return zelbase::kUnknownMethod;
    }
    zel::ZelNameInfoQueryFn query = &NameInfoQuery;
    *function = reinterpret_cast<void*>(query);
    return 0;
}

}  // extern "C"
