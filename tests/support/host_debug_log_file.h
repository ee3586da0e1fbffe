// The host's debug log in a file of the test's own: the stand-in base library is loaded
// before the case's first use of the log, so that the process binds it then (once per
// process: CTest runs each case alone); Open names the file and takes a use of the log,
// which the destructor gives back.
#pragma once

#include <windows.h>

#include <string>

#include "host/debug_log.h"
#include "host/zel_base_library.h"
#include "support/engine_kit/test_tree.h"
#include "support/runtime_dll.h"
#include "support/test_folder.h"

namespace zel::test {

class HostDebugLogFile {
public:
    explicit HostDebugLogFile(const wchar_t* baseLibraryRelativePath)
        : base_(BesideTestExecutable(baseLibraryRelativePath)) {}
    ~HostDebugLogFile() {
        if (open_) DebugLog::Instance().GiveBackUse();
    }
    HostDebugLogFile(const HostDebugLogFile&) = delete;
    HostDebugLogFile& operator=(const HostDebugLogFile&) = delete;

    // Whether this process bound this base library (not one bound before the case).
    bool Bound() const {
        return ZelBaseLibrary::Instance().Module() != nullptr && ZelBaseLibrary::Instance().Module() == base_.Module();
    }
    // zel_base_init's result.
    HRESULT Open() {
        using InitFn = HRESULT(__stdcall*)(const wchar_t*);
        const HRESULT hr = base_.Entry<InitFn>("zel_base_init")(folder_.File(L"log.txt").c_str());
        if (hr == 0 && !open_) open_ = DebugLog::Instance().TakeUse() == 0;
        return hr;
    }
    std::string Text() const { return engine_kit::ReadAll(folder_.File(L"log.txt")); }

private:
    TestFolder folder_{L"debug-log"};
    RuntimeDll base_;
    bool open_ = false;
};

}  // namespace zel::test
