// The host's road into the library: the host's IPC threads call IZelRequestDispatch with
// a request path, the JSON request, an answer sink and a per-request context. All three
// are COM-style tables in the standard calling convention, so a host built by any
// compiler can call or implement them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/result_codes.h"

namespace zel {

// The host's receiver of one answer (owned by the host, valid for the call only).
struct ResponseSink {
    // The answer text (UTF-8) and its length in bytes, the terminator not counted.
    virtual HRESULT STDMETHODCALLTYPE Respond(const char* text, uint32_t bytes) = 0;
};

// The host's view of the client of the current request (owned by the host).
struct RequestContext {
    // Impersonates the calling client on the current thread / ends that.
    virtual HRESULT STDMETHODCALLTYPE Impersonate() = 0;
    virtual HRESULT STDMETHODCALLTYPE RevertToSelf() = 0;
};

struct IZelRequestDispatch {
    // path: "/" service name "/" method name (UTF-8); request: UTF-8 JSON, passed on
    // unchanged; context may be null. Answers 0xE0050008 for an unknown path (nothing is
    // written to the sink), else the request handler's result.
    virtual HRESULT STDMETHODCALLTYPE Dispatch(const char* path, const char* request, ResponseSink* sink,
                                               RequestContext* context) = 0;
};

// One request handler: parses the request, calls the service method, hands the answer
// to the sink. `dispatch` is the sub-object through which the request arrived.
using ZelIPCRequestHandler = HRESULT (*)(IZelRequestDispatch* dispatch, const char* request, ResponseSink* sink);

}  // namespace zel
