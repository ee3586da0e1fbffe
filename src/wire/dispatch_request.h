// The generic request dispatch of a service method and the answer builder.
//
// DispatchRequest reads the request's pack, calls the method only when the pack was
// read, and answers {"root":{"error":{...},"result":...}} ("result" only when the code is
// 0) through the sink. It returns 0 once the answer was handed to the sink, whatever the
// method's own code (that code travels as "error_code"); when the answer cannot be built
// nothing is sent and the failing step's code is returned. Exceptions (out of memory)
// pass through to Dispatch; every local is released on the way.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ipc/request_dispatch.h"
#include "json/envelope_documents.h"
#include "wire/request_packs.h"
#include "wire/status_binders.h"
#include "wire/threat_binders.h"

namespace zel {

// Builds the styled answer for `error` (and `result` when its code is 0) and hands it to
// the sink with its length in bytes, the terminator not counted. Returns 0, or the code of
// the step that failed (nothing is handed to the sink then).
template <class Result>
HRESULT WriteResponse(const CallError* error, const Result* result, ResponseSink* sink) {
    std::string text;
    const HRESULT hr = WriteAnswerDocument(error->error_code, *result, &text);
    if (hr != 0) return hr;
    sink->Respond(text.c_str(), static_cast<uint32_t>(text.size()));
    return 0;
}

// One-parameter methods.
template <class Interface, class Param1, class Result>
HRESULT DispatchRequest(Interface* service, HRESULT (STDMETHODCALLTYPE Interface::*method)(const Param1*, Result*),
                        const char* request, ResponseSink* sink) {
    CallError error;
    RequestParams<Param1> pack;
    Result result{};
    // The request's document is gone before the method runs.
    error.error_code = ReadRequestDocument(request, &pack);
    if (error.error_code == 0) error.error_code = (service->*method)(&pack.param_1, &result);
    return WriteResponse(&error, &result, sink);
}

// Two-parameter methods.
template <class Interface, class Param1, class Param2, class Result>
HRESULT DispatchRequest(Interface* service,
                        HRESULT (STDMETHODCALLTYPE Interface::*method)(const Param1*, const Param2*, Result*),
                        const char* request, ResponseSink* sink) {
    CallError error;
    RequestParams<Param1, Param2> pack;
    Result result{};
    error.error_code = ReadRequestDocument(request, &pack);
    if (error.error_code == 0) error.error_code = (service->*method)(&pack.param_1, &pack.param_2, &result);
    return WriteResponse(&error, &result, sink);
}

}  // namespace zel
