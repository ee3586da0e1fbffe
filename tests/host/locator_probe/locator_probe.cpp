// A stand-in for this library in the runtime-locator tests: a DLL of its own, so that
// "this library's folder" is the folder it was built into, with the runtime binding
// reachable through three exports.
#include <windows.h>

#include "host/qorcom_library.h"

extern "C" {

__declspec(dllexport) HRESULT __stdcall probe_qorcom_load(BOOL preferRegistered) {
    return zel::QorComLibrary::Instance().Load(preferRegistered != FALSE);
}

__declspec(dllexport) void __stdcall probe_qorcom_unload() { zel::QorComLibrary::Instance().Unload(); }

// The bound module (null when unbound), whether this library loaded it, and whether the
// four entries the library calls are bound.
__declspec(dllexport) void __stdcall probe_qorcom_state(HMODULE* module, BOOL* loadedByUs, BOOL* entriesBound) {
    const zel::QorComLibraryImpl& library = zel::QorComLibrary::Instance();
    *module = library.Module();
    *loadedByUs = library.LoadedByUs();
    *entriesBound = library.CoCreateInstance() != nullptr && library.CoInitialize() != nullptr &&
                    library.CoUninitialize() != nullptr && library.CoCLSIDFromProgID() != nullptr;
}

}  // extern "C"
