// What a plug-in library exports, as the library declares it and as a host, the
// component runtime or a test calls it: the class-information record and the table of
// the eight entry points, in ordinal order (1 to 8). A component DLL of the runtime
// exports only the first four.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zel {

#pragma pack(push, 1)
// What QorDllGetClassInfo writes per class: 24 bytes in the 32-bit build.
struct ClassInfo {
    CLSID clsid;
    const char* name;  // static text of the module that wrote it
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(ClassInfo) == (sizeof(void*) == 4 ? 24 : 28), "ClassInfo: 24 bytes in the 32-bit build");

using CanUnloadNowFn = HRESULT(__stdcall*)();
using GetClassObjectFn = HRESULT(__stdcall*)(const CLSID* clsid, const IID* iid, void** object);
using GetClassCountFn = HRESULT(__stdcall*)(uint32_t* count);
using GetClassInfoFn = HRESULT(__stdcall*)(ClassInfo* records, int32_t capacity);
using RegisterProvidersFn = HRESULT(__stdcall*)();
using GetProviderCountFn = HRESULT(__stdcall*)(uint32_t* count);
using GetProviderInfoFn = HRESULT(__stdcall*)(GUID* clsids, uint32_t capacity);

// The eight exports, in ordinal order.
struct PluginExports {
    CanUnloadNowFn canUnloadNow;
    GetClassObjectFn getClassObject;
    GetClassCountFn getClassCount;
    GetClassInfoFn getClassInfo;
    RegisterProvidersFn registerProviders;
    RegisterProvidersFn unregisterProviders;
    GetProviderCountFn getSPClsidCount;
    GetProviderInfoFn getSPClsidInfo;
};

}  // namespace zel
