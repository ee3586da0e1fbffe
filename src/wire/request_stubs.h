// The request handlers of the 44 service methods: ScanServiceStub_<Method> for the methods
// of IZelScanService, ScanServiceControlStub_<Method> for those of IZelScanServiceControl.
// Each is a ZelIPCRequestHandler: `dispatch` must be the IZelRequestDispatch sub-object of a
// ZelScanServiceServer (the provider), through which the handler reaches the interface.
#pragma once

#include <windows.h>

#include "ipc/request_dispatch.h"
#include "wire/service_methods.h"

namespace zel {

#define ZEL_DECLARE_SCAN_SERVICE_STUB(Method) \
    HRESULT ScanServiceStub_##Method(IZelRequestDispatch* dispatch, const char* request, ResponseSink* sink);
#define ZEL_DECLARE_SCAN_SERVICE_CONTROL_STUB(Method) \
    HRESULT ScanServiceControlStub_##Method(IZelRequestDispatch* dispatch, const char* request, ResponseSink* sink);

ZEL_SERVICE_METHODS(ZEL_DECLARE_SCAN_SERVICE_STUB, ZEL_DECLARE_SCAN_SERVICE_CONTROL_STUB)

#undef ZEL_DECLARE_SCAN_SERVICE_STUB
#undef ZEL_DECLARE_SCAN_SERVICE_CONTROL_STUB

}  // namespace zel
