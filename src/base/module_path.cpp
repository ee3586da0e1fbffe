/*
 * Finds this library's module from the linker's image base, reads a module's full path through a
 * growing buffer, and strips a path's last component.
 */
#include "base/module_path.h"

#include <shlwapi.h>

#include <vector>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zel {

HMODULE SelfModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

HRESULT GetModuleFilePath(HMODULE module, std::wstring& path) {
    for (DWORD size = 256; size <= 32768; size *= 2) {
        std::vector<wchar_t> buffer(size, L'\0');
        const DWORD limit = size - 1;
        const DWORD n = GetModuleFileNameW(module, buffer.data(), limit);
        if (n == 0) return kModulePathFailed;
        // A 300-character path fills size 256's limit (n 255, maybe cut), so 512 is tried next,
        // where n 300 fits.
        if (n < limit) {
            path.assign(buffer.data(), n);
            return 0;
        }
    }
    return kModulePathFailed;
}

std::wstring DirectoryOf(const std::wstring& path) {
    std::vector<wchar_t> buffer(path.begin(), path.end());
    buffer.push_back(L'\0');
    PathRemoveFileSpecW(buffer.data());
    return std::wstring(buffer.data());
}

}  // namespace zel
