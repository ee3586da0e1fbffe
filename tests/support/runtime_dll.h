// A built DLL next to the test executable, loaded by its relative path, with its named
// entries looked up on demand.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "support/test_paths.h"

namespace zel {

class RuntimeDll {
public:
    explicit RuntimeDll(const std::wstring& path) : path_(path), module_(LoadLibraryW(path.c_str())) {}
    bool Loaded() const { return static_cast<bool>(module_); }
    HMODULE Module() const { return module_.get(); }
    const std::wstring& Path() const { return path_; }
    template <class F>
    F Entry(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
    }

private:
    std::wstring path_;
    UniqueModule module_;
};

}  // namespace zel
