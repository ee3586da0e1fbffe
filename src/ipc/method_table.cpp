/*
 * Implements the path-to-handler map and the thread-local context slot behind the method table
 * singleton, and the registrars that fill the map. Each registrar builds its path from its
 * service's configured name and the method name. Dispatch later finds that path by exact match.
 */
#include "ipc/method_table.h"

#include <sstream>

#include "host/zelcomm_config.h"

namespace zel {

// TlsAlloc may fail with TLS_OUT_OF_INDEXES. Every use of the slot checks for that value, so a
// failed allocation only makes the current context read as null.
ZelIPCMethodTableImpl::ZelIPCMethodTableImpl() : contextSlot_(TlsAlloc()) {}

ZelIPCMethodTableImpl::~ZelIPCMethodTableImpl() {
    if (contextSlot_ != TLS_OUT_OF_INDEXES) TlsFree(contextSlot_);
}

void ZelIPCMethodTableImpl::SetHandler(const wchar_t* path, ZelIPCRequestHandler handler) {
    methods_[path] = handler;
}

ZelIPCRequestHandler ZelIPCMethodTableImpl::FindHandler(std::wstring_view path) const {
    // The std::less<> comparator lets find take a wstring_view without building a temporary
    // wstring.
    const auto found = methods_.find(path);
    return found == methods_.end() ? nullptr : found->second;
}

RequestContext* ZelIPCMethodTableImpl::CurrentRequestContext() const {
    if (contextSlot_ == TLS_OUT_OF_INDEXES) return nullptr;
    return static_cast<RequestContext*>(TlsGetValue(contextSlot_));
}

void ZelIPCMethodTableImpl::SetCurrentRequestContext(RequestContext* context) const {
    if (contextSlot_ != TLS_OUT_OF_INDEXES) TlsSetValue(contextSlot_, context);
}

RequestContext* CurrentRequestContext() { return ZelIPCMethodTable::Instance().CurrentRequestContext(); }

std::wstring RequestPath(const wchar_t* serviceName, const wchar_t* methodName) {
    std::wostringstream key;
    // For example, service S and method M give /S/M.
    key << L'/' << serviceName << L'/' << methodName;
    return key.str();
}

RegisterScanServiceMethod::RegisterScanServiceMethod(const wchar_t* methodName, ZelIPCRequestHandler handler) {
    const std::wstring path = RequestPath(GetScanServiceName(), methodName);
    ZelIPCMethodTable::Instance().SetHandler(path.c_str(), handler);
}

RegisterScanServiceControlMethod::RegisterScanServiceControlMethod(const wchar_t* methodName,
                                                                   ZelIPCRequestHandler handler) {
    const std::wstring path = RequestPath(GetScanServiceControlName(), methodName);
    ZelIPCMethodTable::Instance().SetHandler(path.c_str(), handler);
}

}  // namespace zel
