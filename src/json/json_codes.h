// Result codes of the JSON layer (document, converters, archive).
#pragma once

#include <windows.h>

namespace zel {

constexpr HRESULT kJsonParseFailed = static_cast<HRESULT>(0xE0070021);
constexpr HRESULT kJsonNoValue = static_cast<HRESULT>(0xE0070024);         // clear/remove on no node
constexpr HRESULT kJsonMissingNode = static_cast<HRESULT>(0xE0070025);     // member absent, no current node
constexpr HRESULT kJsonNoTopMember = static_cast<HRESULT>(0xE0070026);     // root has no member / is no object
constexpr HRESULT kJsonNotString = static_cast<HRESULT>(0xE0070027);       // scalar read from a non-string
constexpr HRESULT kJsonConversionFailed = static_cast<HRESULT>(0xE0070028);
constexpr HRESULT kJsonFirstNameUnreadable = static_cast<HRESULT>(0xE007002A);
constexpr HRESULT kJsonEmptyFrameStack = static_cast<HRESULT>(0xE007002E);

}  // namespace zel
