// Registers components with the component runtime stand-in:
//   qorreg add PROGID CLSID PATH    enter one class (CLSID as 36-character GUID text)
//   qorreg remove PROGID            remove it
//   qorreg server PATH              enter every class the DLL lists (via qorcom.dll
//                                   beside this tool)
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/module_path.h"
#include "base/win_handles.h"
#include "qorcom_registry.h"

namespace {

int Fail(const wchar_t* message, long code) {
    std::fwprintf(stderr, L"qorreg: %ls (code 0x%08lX)\n", message, code);
    return 1;
}

int Usage() {
    std::fwprintf(stderr, L"usage: qorreg add PROGID CLSID PATH | remove PROGID | server PATH\n");
    return 2;
}

int RegisterServer(const wchar_t* path) {
    std::wstring self;
    zel::GetModuleFilePath(nullptr, self);
    zel::UniqueModule runtime(LoadLibraryW((zel::DirectoryOf(self) + L"\\qorcom.dll").c_str()));
    if (!runtime) return Fail(L"cannot load qorcom.dll", static_cast<long>(GetLastError()));
    using RegisterServerFn = HRESULT(__stdcall*)(const wchar_t*);
    auto registerServer = reinterpret_cast<RegisterServerFn>(
        reinterpret_cast<void*>(GetProcAddress(runtime.get(), "QorRegisterServerW")));
    if (registerServer == nullptr) return Fail(L"qorcom.dll has no QorRegisterServerW", 0);
    const HRESULT result = registerServer(path);
    return result == 0 ? 0 : Fail(L"cannot register the component DLL", result);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const std::wstring command = argv[1];
    if (command == L"add" && argc == 5) {
        CLSID clsid;
        if (!qorcom::ParseClsidText(argv[3], &clsid)) return Fail(L"malformed CLSID", ERROR_INVALID_DATA);
        const LONG result = qorcom::RegisterQorComponent(argv[2], clsid, argv[4]);
        return result == 0 ? 0 : Fail(L"cannot write the registration", result);
    }
    if (command == L"remove" && argc == 3) {
        const LONG result = qorcom::UnregisterQorComponent(argv[2]);
        return result == 0 ? 0 : Fail(L"cannot remove the registration", result);
    }
    if (command == L"server" && argc == 3) return RegisterServer(argv[2]);
    return Usage();
}
