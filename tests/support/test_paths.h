// Where a test finds what the build put beside it: a path relative to the folder of the
// running test executable (the build passes such relative paths as definitions).
#pragma once

#include <windows.h>

#include <string>

#include "base/module_path.h"

namespace zel {

inline std::wstring BesideTestExecutable(const std::wstring& relative) {
    std::wstring exe;
    GetModuleFilePath(nullptr, exe);
    std::wstring path = DirectoryOf(exe) + L"\\" + relative;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

}  // namespace zel
