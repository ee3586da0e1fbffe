// The classes dov.dll publishes, as the component runtime registers them: each CLSID
// with its ProgID (the name QorDllGetClassInfo reports).
#pragma once

#include <windows.h>

namespace dov_classes {

// {CFC787A7-EF49-4EB3-8829-4321CA3E8FC7} "Dov.DovPlatform.1"
inline constexpr CLSID kPlatform = {0xCFC787A7, 0xEF49, 0x4EB3, {0x88, 0x29, 0x43, 0x21, 0xCA, 0x3E, 0x8F, 0xC7}};
// {C6D1DE4B-0F7C-43E1-9519-51F84D17E238} "Dov.DovExtendFilter.1"
inline constexpr CLSID kExtendFilter = {0xC6D1DE4B, 0x0F7C, 0x43E1, {0x95, 0x19, 0x51, 0xF8, 0x4D, 0x17, 0xE2, 0x38}};
// {17F9B1A0-510B-48F3-BB59-1D0FB1CC83B8} "Dov.DovPathNameFilter.1"
inline constexpr CLSID kPathNameFilter = {0x17F9B1A0, 0x510B, 0x48F3, {0xBB, 0x59, 0x1D, 0x0F, 0xB1, 0xCC, 0x83, 0xB8}};

}  // namespace dov_classes
