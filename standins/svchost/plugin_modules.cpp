/*
 * Loads the base library and a plug-in library by path and resolves their exports by name, turning
 * a failed load or a missing export into a HostError that carries the Win32 code. BaseLibrary
 * initialises the base with the log file when built and finalises it when destroyed. A Delivery,
 * made from a live BaseLibrary, starts delivery for its lifetime and stops it at its end, so it
 * must go before the BaseLibrary does. SetEventReceiver and DispatchRequest look up their export
 * again on each call, while PluginLibrary resolves all eight exports up front, so a library
 * lacking any of them is refused before use.
 */
#include "plugin_modules.h"

namespace zelhost {

namespace {

// Read straight after the failing call, before another call can overwrite the thread's last error.
HRESULT LastError() { return HRESULT_FROM_WIN32(GetLastError()); }

template <class Fn>
Fn Lookup(HMODULE module, const char* name) {
    auto entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (entry == nullptr) {
        // The names passed here are ASCII literals, so widening them byte by byte keeps the
        // message readable.
        throw HostError{L"the library lacks " + std::wstring(name, name + strlen(name)), LastError()};
    }
    return entry;
}

}  // namespace

BaseLibrary::BaseLibrary(const std::wstring& path, const std::wstring& logFile)
    : module_(LoadLibraryW(path.c_str())) {
    if (!module_) throw HostError{L"cannot load " + path, LastError()};
    const HRESULT initialised = Entry<HRESULT(__stdcall*)(const wchar_t*)>("zel_base_init")(logFile.c_str());
    if (initialised != 0) throw HostError{L"the base library refused to initialise", initialised};
}

BaseLibrary::~BaseLibrary() {
    // Looked up without Lookup because a destructor must not throw; a base library lacking this
    // export is left unfinalised.
    auto fini = reinterpret_cast<HRESULT(__stdcall*)()>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "zel_base_fini")));
    if (fini != nullptr) fini();
}

template <class Fn>
Fn BaseLibrary::Entry(const char* name) const {
    return Lookup<Fn>(module_.get(), name);
}

BaseLibrary::Delivery::Delivery(const BaseLibrary& base) : base_(base) {
    base_.Entry<HRESULT(__stdcall*)()>("zel_base_start")();
}

BaseLibrary::Delivery::~Delivery() {
    // The same non-throwing lookup as in the BaseLibrary destructor.
    auto stop = reinterpret_cast<HRESULT(__stdcall*)()>(
        reinterpret_cast<void*>(GetProcAddress(base_.module_.get(), "zel_base_stop")));
    if (stop != nullptr) stop();
}

HRESULT BaseLibrary::SetEventReceiver(ZelHostEventReceiver receiver, void* cookie) const {
    return Entry<ZelHostSetEventReceiverFn>("zelhost_set_event_receiver")(receiver, cookie);
}

HRESULT BaseLibrary::DispatchRequest(const char* path, const char* request, zel::ResponseSink* sink,
                                     zel::RequestContext* context) const {
    return Entry<ZelHostDispatchRequestFn>("zelhost_dispatch_request")(path, request, sink, context);
}

PluginLibrary::PluginLibrary(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {
    if (!module_) throw HostError{L"cannot load " + path, LastError()};
    HMODULE m = module_.get();
    exports_.canUnloadNow = Lookup<decltype(exports_.canUnloadNow)>(m, "QorDllCanUnloadNow");
    exports_.getClassObject = Lookup<decltype(exports_.getClassObject)>(m, "QorDllGetClassObject");
    exports_.getClassCount = Lookup<decltype(exports_.getClassCount)>(m, "QorDllGetClassCount");
    exports_.getClassInfo = Lookup<decltype(exports_.getClassInfo)>(m, "QorDllGetClassInfo");
    exports_.registerProviders = Lookup<decltype(exports_.registerProviders)>(m, "ZelDllRegisterServiceProvider");
    exports_.unregisterProviders =
        Lookup<decltype(exports_.unregisterProviders)>(m, "ZelDllUnregisterServiceProvider");
    exports_.getSPClsidCount = Lookup<decltype(exports_.getSPClsidCount)>(m, "ZelDllGetSPCLSIDCount");
    exports_.getSPClsidInfo = Lookup<decltype(exports_.getSPClsidInfo)>(m, "ZelDllGetSPCLSIDInfo");
}

PluginLibrary::~PluginLibrary() {
    // Run declares the plug-in after the base library, so this check runs before the base library
    // is finalised.
    if (exports_.canUnloadNow() != S_OK) module_.release();  // left loaded on purpose
}

}  // namespace zelhost
