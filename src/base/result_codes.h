// The result codes of the product's own families, each named once. A standard code is
// written with the SDK's own name wherever it is meant (E_FAIL, E_POINTER, E_INVALIDARG,
// E_OUTOFMEMORY, E_NOINTERFACE, HRESULT_FROM_WIN32(ERROR_...)), never declared again.
//
// Testing for failure, one way per kind of code:
// - An HRESULT of the system, of a component or of the engine: FAILED(hr) / SUCCEEDED(hr)
//   (S_FALSE and the other positive codes are successes).
// - The "0 or the first failure" chains (record binders, archive and pipe calls, the host's
//   configuration answers, which may be a plain Win32 error): code != 0.
// - The service's answers (0 or kServiceFailed, a positive code that FAILED() would take
//   for success): IsServiceFailure(code).
#pragma once

#include <windows.h>

namespace zel {

// Framework: the host's base library and its request dispatch.
constexpr HRESULT kZelBaseEntryMissing = static_cast<HRESULT>(0xE0000010);    // an entry is not bound
constexpr HRESULT kZelConfigValueMissing = static_cast<HRESULT>(0xE0020001);  // no such configuration value
constexpr HRESULT kUnknownRequestPath = static_cast<HRESULT>(0xE0050008);     // no service or method of that path

// Archive: the JSON document, its converters and the archive.
constexpr HRESULT kJsonParseFailed = static_cast<HRESULT>(0xE0070021);
constexpr HRESULT kJsonNoValue = static_cast<HRESULT>(0xE0070024);         // clear/remove on no node
constexpr HRESULT kJsonMissingNode = static_cast<HRESULT>(0xE0070025);     // member absent, no current node
constexpr HRESULT kJsonNoTopMember = static_cast<HRESULT>(0xE0070026);     // root has no member / is no object
constexpr HRESULT kJsonNotString = static_cast<HRESULT>(0xE0070027);       // scalar read from a non-string
constexpr HRESULT kJsonConversionFailed = static_cast<HRESULT>(0xE0070028);
constexpr HRESULT kJsonFirstNameUnreadable = static_cast<HRESULT>(0xE007002A);
constexpr HRESULT kJsonEmptyFrameStack = static_cast<HRESULT>(0xE007002E);

// Pipe: the service manager's pipe transport.
constexpr HRESULT kPipeNotAvailable = static_cast<HRESULT>(0xE00C0004);   // wait failed (not 231)
constexpr HRESULT kPipeOpenFailed = static_cast<HRESULT>(0xE00C0005);     // five opens failed
constexpr HRESULT kPipeWriteFailed = static_cast<HRESULT>(0xE00C0009);
constexpr HRESULT kPipeReadFailed = static_cast<HRESULT>(0xE00C000B);
constexpr HRESULT kPipeBadArgument = static_cast<HRESULT>(0xE00C000D);
constexpr HRESULT kPipeEmptyAnswer = static_cast<HRESULT>(0xE00C0010);
constexpr HRESULT kPipeOutOfMemory = static_cast<HRESULT>(0xE00C001E);
constexpr HRESULT kPipeNameLookupFailed = static_cast<HRESULT>(0xE00C001F);

// The scan service's one failure answer: the provider is not initialised, the session is
// unknown, the engine or the runtime failed, or the change is refused.
constexpr HRESULT kServiceFailed = 3;

// Whether a service answer is a failure: 3 is one too, though FAILED() passes it.
[[nodiscard]] constexpr bool IsServiceFailure(HRESULT answer) noexcept { return answer != 0; }
static_assert(IsServiceFailure(kServiceFailed) && !FAILED(kServiceFailed));

}  // namespace zel
