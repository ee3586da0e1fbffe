// The process-wide table from request path to request handler, filled at load time by
// the registrars and read without a lock afterwards, and the thread-local slot that holds
// the current request's context while a handler runs.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/singleton.h"
#include "ipc/request_dispatch.h"

namespace zel {

class ZelIPCMethodTableImpl {
public:
    ZelIPCMethodTableImpl();
    ~ZelIPCMethodTableImpl();
    ZelIPCMethodTableImpl(const ZelIPCMethodTableImpl&) = delete;
    ZelIPCMethodTableImpl& operator=(const ZelIPCMethodTableImpl&) = delete;

    // Stores the handler under the path, replacing one stored there before.
    void SetHandler(const wchar_t* path, ZelIPCRequestHandler handler);
    // The handler of exactly this path (case-sensitive, no normalisation), or null.
    ZelIPCRequestHandler FindHandler(std::wstring_view path) const;

    // The current thread's request context: null outside a dispatch.
    RequestContext* CurrentRequestContext() const;
    void SetCurrentRequestContext(RequestContext* context) const;

private:
    std::map<std::wstring, ZelIPCRequestHandler, std::less<>> methods_;
    DWORD contextSlot_;
};

using ZelIPCMethodTable = Singleton<ZelIPCMethodTableImpl>;

// The context of the request that runs on this thread (null outside a dispatch, or
// when the host passed none).
RequestContext* CurrentRequestContext();

// "/" service name "/" method name.
std::wstring RequestPath(const wchar_t* serviceName, const wchar_t* methodName);

// Load-time registrars, one static object per method: each enters the method under the
// scan service's or the control service's configured name.
class RegisterScanServiceMethod {
public:
    RegisterScanServiceMethod(const wchar_t* methodName, ZelIPCRequestHandler handler);
};

class RegisterScanServiceControlMethod {
public:
    RegisterScanServiceControlMethod(const wchar_t* methodName, ZelIPCRequestHandler handler);
};

}  // namespace zel
