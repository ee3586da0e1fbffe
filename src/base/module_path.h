// Paths of the host executable and of this library.
#pragma once

#include <windows.h>

#include <string>

namespace zel {

constexpr HRESULT kModulePathFailed = static_cast<HRESULT>(0x80004005);

// This library's own module, taken from its image base (not from DllMain).
HMODULE SelfModule();

// Fills the module's full path (null: the host executable). Buffers of 256 characters,
// doubled up to 32768 while the path may be cut; answers 0 or kModulePathFailed.
HRESULT GetModuleFilePath(HMODULE module, std::wstring& path);

// The directory part of a path (its last component removed).
std::wstring DirectoryOf(const std::wstring& path);

}  // namespace zel
