// Observation and fault injection of the test build of the stand-in (built with
// ZELBASE_TEST_CONTROLS): what the tests of a plug-in need to see or to provoke.
#pragma once

#include <windows.h>

#include <cstdint>

extern "C" {
// zel_base_register_sp_dispatch refuses this service name with 0x80070005 (null: none).
typedef void(__stdcall* ZelBaseTestRefuseServiceFn)(const wchar_t* name);
// The next `times` calls of zel_base_get_system_method answer `code`, writing nothing;
// each call first waits `delayMs`.
typedef void(__stdcall* ZelBaseTestSystemMethodFaultFn)(uint32_t times, HRESULT code, uint32_t delayMs);
typedef uint32_t(__stdcall* ZelBaseTestSystemMethodCallsFn)();
// The four values of the last zel_nameinfo_query call.
typedef void(__stdcall* ZelBaseTestLastNameInfoFn)(uintptr_t values[4]);
// The calls of the dispatcher entries so far, one "register NAME" / "unregister NAME"
// line each (UTF-16, "\n" after each); answers the characters needed with the NUL.
typedef uint32_t(__stdcall* ZelBaseTestDispatchCallsFn)(wchar_t* buffer, uint32_t size);
// The debug logs created and not yet closed.
typedef uint32_t(__stdcall* ZelBaseTestOpenDebugLogsFn)();
}

namespace zelbase {
constexpr HRESULT kRefused = E_ACCESSDENIED;
}
