/*
 * Defines one handler per service method. Each handler turns the dispatch sub-object into the
 * matching interface of the provider's server base. It then passes that interface, the interface
 * method, the request and the sink to DispatchRequest and returns DispatchRequest's code.
 */
#include "wire/request_stubs.h"

#include "wire/dispatch_request.h"
#include "wire/scan_service_server.h"

namespace zel {

namespace {

// The provider's server base that contains the dispatch sub-object (a cast through the
// class hierarchy, so the compiler applies the sub-object offsets).
ZelScanServiceServer* ServerOf(IZelRequestDispatch* dispatch) { return static_cast<ZelScanServiceServer*>(dispatch); }

// Converts the server base to its IZelScanService base, so together with ServerOf the handler
// crosses from the dispatch sub-object to the interface sub-object.
IZelScanService* ScanServiceOf(IZelRequestDispatch* dispatch) { return ServerOf(dispatch); }

IZelScanServiceControl* ScanServiceControlOf(IZelRequestDispatch* dispatch) { return ServerOf(dispatch); }

}  // namespace

// The member pointer's signature picks the one- or two-parameter DispatchRequest overload, so no
// entry states its parameter count.
#define ZEL_DEFINE_SCAN_SERVICE_STUB(Method)                                                                    \
    HRESULT ScanServiceStub_##Method(IZelRequestDispatch* dispatch, const char* request, ResponseSink* sink) { \
        return DispatchRequest(ScanServiceOf(dispatch), &IZelScanService::Method, request, sink);             \
    }
#define ZEL_DEFINE_SCAN_SERVICE_CONTROL_STUB(Method)                                                                   \
    HRESULT ScanServiceControlStub_##Method(IZelRequestDispatch* dispatch, const char* request, ResponseSink* sink) { \
        return DispatchRequest(ScanServiceControlOf(dispatch), &IZelScanServiceControl::Method, request, sink);      \
    }

ZEL_SERVICE_METHODS(ZEL_DEFINE_SCAN_SERVICE_STUB, ZEL_DEFINE_SCAN_SERVICE_CONTROL_STUB)

}  // namespace zel
