// What the stand-in host base library (zelbase.dll) offers its own host beyond the
// zel_base_* entries a plug-in binds: delivering a request to the dispatcher that a
// plug-in registered for the request's service, and receiving posted events.
//
// State of the stand-in: zel_base_init(log file path or null) names the debug-log file
// (lines "<log name>\t<level>\t<text>"); zel_base_start / zel_base_stop open and close
// request delivery, and zel_base_stop (as zel_base_fini) returns only once the requests
// being delivered have returned; zel_base_fini forgets dispatchers, logs and keys. The configuration
// store lives in the registry under HKEY_CURRENT_USER\SOFTWARE\Tarvo\ZelBase\Config
// (the predefined root 2 of zel_base_create_config_key).
#pragma once

#include <windows.h>

#include <cstdint>

#include "ipc/request_dispatch.h"

extern "C" {

// Receives each event of zel_base_post_event: (cookie, the two values, UTF-8 text, its
// length in bytes including the terminator).
typedef void(__stdcall* ZelHostEventReceiver)(void* cookie, uint32_t kind, uint32_t target, const char* json,
                                               uint32_t bytes);
typedef HRESULT(__stdcall* ZelHostSetEventReceiverFn)(ZelHostEventReceiver receiver, void* cookie);

// Hands the request to the dispatcher registered under the path's service name (the text
// between the first two "/"). Answers the dispatcher's result; 0x80070426 while delivery
// is not started; 0x80070424 when no dispatcher is registered under that name.
typedef HRESULT(__stdcall* ZelHostDispatchRequestFn)(const char* path, const char* request,
                                                      zel::ResponseSink* sink, zel::RequestContext* context);
}

namespace zelbase {
constexpr HRESULT kDeliveryStopped = HRESULT_FROM_WIN32(ERROR_SERVICE_NOT_ACTIVE);
constexpr HRESULT kNoSuchService = HRESULT_FROM_WIN32(ERROR_SERVICE_DOES_NOT_EXIST);
constexpr HRESULT kServiceTaken = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);
constexpr HRESULT kBadHandle = E_HANDLE;
constexpr HRESULT kNotImplemented = E_NOTIMPL;
constexpr HRESULT kBadArgument = E_INVALIDARG;
constexpr HRESULT kUnknownMethod = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
}  // namespace zelbase
