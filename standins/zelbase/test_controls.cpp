// Test build only: observation and fault injection (zelbase_test_controls.h).
#ifdef ZELBASE_TEST_CONTROLS
#include <cstring>
#include <string>

#include "zelbase_state.h"
#include "zelbase_test_controls.h"

using zelbase::ExclusiveLock;
using zelbase::State;

extern "C" {

// A null name is stored as an empty string. The write is made under State().lock, as the other
// writers of the host state do.
__declspec(dllexport) void __stdcall zelbase_test_refuse_service(const wchar_t* name) {
    ExclusiveLock hold(State().lock);
    State().refusedService = name == nullptr ? L"" : name;
}

// faultsLeft is set atomically because zel_base_get_system_method decrements it on each call and
// answers faultCode while the result stays at 0 or above. With times 2, the first call goes 2→1
// and the second 1→0, and both are faulted. The third goes to -1, answers normally and restores 0.
__declspec(dllexport) void __stdcall zelbase_test_system_method_fault(uint32_t times, HRESULT code, uint32_t delayMs) {
    zelbase::SystemMethodTest().faultCode = code;
    zelbase::SystemMethodTest().delayMs = delayMs;
    InterlockedExchange(&zelbase::SystemMethodTest().faultsLeft, static_cast<LONG>(times));
}

// Counts every call of zel_base_get_system_method, faulted ones included, because the increment
// comes before the fault check.
__declspec(dllexport) uint32_t __stdcall zelbase_test_system_method_calls() {
    return static_cast<uint32_t>(zelbase::SystemMethodTest().calls);
}

// Copies the context, path, record and reserved values of the last NameInfoQuery call, each
// widened to uintptr_t, without taking a lock.
__declspec(dllexport) void __stdcall zelbase_test_last_name_info(uintptr_t values[4]) {
    std::memcpy(values, zelbase::SystemMethodTest().lastNameInfo, 4 * sizeof(uintptr_t));
}

// A call with a null or short buffer still answers the size needed. For example, the one line
// "register A" makes 10 characters plus "\n", plus 1 for the NUL, giving 12. The buffer is written
// only when size is at least 12.
__declspec(dllexport) uint32_t __stdcall zelbase_test_dispatch_calls(wchar_t* buffer, uint32_t size) {
    ExclusiveLock hold(State().lock);
    std::wstring text;
    for (const std::wstring& call : State().dispatchCalls) text += call + L"\n";
    const uint32_t needed = static_cast<uint32_t>(text.size() + 1);
    if (buffer != nullptr && size >= needed) text.copy(buffer, text.size()), buffer[text.size()] = L'\0';
    return needed;
}

// Counts the log handles in the logs map, which zel_base_fini clears.
__declspec(dllexport) uint32_t __stdcall zelbase_test_open_debug_logs() {
    ExclusiveLock hold(State().lock);
    return static_cast<uint32_t>(State().logs.size());
}

}  // extern "C"
#endif
