// The one failure code of the scan service's methods: the provider is not initialised,
// the session is unknown, the engine or the runtime failed, or the change is refused.
#pragma once

#include <windows.h>

namespace zel {

constexpr HRESULT kServiceFailed = 3;

}  // namespace zel
