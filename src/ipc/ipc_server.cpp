/*
 * Implements a provider's request entry point and the announcing and withdrawing of its service
 * names with the host. Dispatch converts the UTF-8 path to UTF-16, looks it up in the process-wide
 * method table, and runs the handler while the request context sits in the thread-local slot. The
 * announce and withdraw methods hand this object's dispatch interface to the host base library
 * under each collected name.
 */
#include "ipc/ipc_server.h"

#include "base/boundary_guard.h"
#include "host/zel_base_library.h"
#include "ipc/method_table.h"
#include "json/utf_buffers.h"

namespace zel {

namespace {

// Holds the request's context in the thread-local slot until the dispatch ends, however
// it ends.
class RequestContextScope {
public:
    RequestContextScope(const ZelIPCMethodTableImpl& table, RequestContext* context) : table_(table) {
        table_.SetCurrentRequestContext(context);
    }
    ~RequestContextScope() { table_.SetCurrentRequestContext(nullptr); }
    RequestContextScope(const RequestContextScope&) = delete;
    RequestContextScope& operator=(const RequestContextScope&) = delete;

private:
    const ZelIPCMethodTableImpl& table_;
};

}  // namespace

HRESULT STDMETHODCALLTYPE ZelIPCServer::Dispatch(const char* path, const char* request, ResponseSink* sink,
                                                 RequestContext* context) {
    return GuardBoundary([&]() -> HRESULT {
        const ZelIPCMethodTableImpl& table = ZelIPCMethodTable::Instance();
        // Set before the null-path check, so the scope's destructor clears the slot on every
        // return, including early returns and exceptions unwinding out of the lambda.
        RequestContextScope scope(table, context);
        if (path == nullptr) return kUnknownRequestPath;
        const Utf8ToUtf16Buffer widePath(path);
        const ZelIPCRequestHandler handler = table.FindHandler(std::wstring_view(widePath.Text()));
        if (handler == nullptr) return kUnknownRequestPath;
        return handler(this, request, sink);
    });
}

HRESULT ZelIPCServer::AnnounceServiceNames() {
    const ZelBaseLibraryImpl& base = ZelBaseLibrary::Instance();
    const ZelBaseRegisterSpDispatchFn announce = base.RegisterSpDispatch();
    const ZelBaseUnregisterSpDispatchFn withdraw = base.UnregisterSpDispatch();
    IZelRequestDispatch* dispatch = this;
    for (size_t i = 0; i < serviceNames_.size(); ++i) {
        const HRESULT announced =
            announce == nullptr ? kZelBaseEntryMissing : announce(serviceNames_[i].c_str(), dispatch);
        // A refused first name is passed over with no rollback. A refusal at a later index i
        // withdraws indices i-1 down to 0; for example, a refusal of the third name withdraws the
        // second name, then the first.
        if (announced == 0 || i == 0) continue;
        for (size_t j = i; j-- > 0;) {
            if (withdraw != nullptr) withdraw(serviceNames_[j].c_str(), dispatch);
        }
        return announced;
    }
    return 0;
}

HRESULT ZelIPCServer::WithdrawServiceNames() {
    const ZelBaseUnregisterSpDispatchFn withdraw = ZelBaseLibrary::Instance().UnregisterSpDispatch();
    for (const std::wstring& name : serviceNames_) {
        if (withdraw != nullptr) withdraw(name.c_str(), this);
    }
    return 0;
}

}  // namespace zel
