// Identity of the one class and provider this library offers.
#pragma once

#include <windows.h>

namespace zel {

// {41588ED2-33FF-47E9-9E2A-F73446F64EF7}
constexpr CLSID kProviderClsid = {0x41588ED2, 0x33FF, 0x47E9, {0x9E, 0x2A, 0xF7, 0x34, 0x46, 0xF6, 0x4E, 0xF7}};
constexpr char kProviderName[] = "ZelScanServiceProvider";

// Enters the provider class in the class registry and the provider in the provider
// registry (load time).
void RegisterProviderClass();

}  // namespace zel
