// The eight exported functions (the host calls them by name or ordinal), each of the
// type of its entry in base/plugin_exports.h (exports.cpp checks it).
#pragma once

#include <windows.h>

#include <cstdint>

#include "module/class_registry.h"

extern "C" {
HRESULT __stdcall QorDllCanUnloadNow();
HRESULT __stdcall QorDllGetClassObject(const CLSID* clsid, const IID* iid, void** object);
HRESULT __stdcall QorDllGetClassCount(uint32_t* count);
HRESULT __stdcall QorDllGetClassInfo(zel::ClassInfo* records, int32_t capacity);
HRESULT __stdcall ZelDllRegisterServiceProvider();
HRESULT __stdcall ZelDllUnregisterServiceProvider();
HRESULT __stdcall ZelDllGetSPCLSIDCount(uint32_t* count);
HRESULT __stdcall ZelDllGetSPCLSIDInfo(GUID* clsids, uint32_t capacity);
}
