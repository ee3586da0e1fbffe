// The scan service provider's server base over its two service interfaces: their wire
// names and the order of the sub-objects the request handlers step through.
#pragma once

#include <loki/Typelist.h>

#include "host/zelcomm_config.h"
#include "ipc/ipc_server.h"
#include "service/scan_service.h"

namespace zel {

template <>
struct ZelServiceNameOf<IZelScanService> {
    static const wchar_t* Get() { return GetScanServiceName(); }
};

template <>
struct ZelServiceNameOf<IZelScanServiceControl> {
    static const wchar_t* Get() { return GetScanServiceControlName(); }
};

using ZelScanServiceInterfaces =
    Loki::Typelist<IZelScanService, Loki::Typelist<IZelScanServiceControl, Loki::NullType>>;

// The provider's server base: the IZelScanService, the IZelScanServiceControl and the
// IZelRequestDispatch sub-objects, in this order, then the service-name list (the control
// name, then the scan name). The request handlers step from the dispatch sub-object to the
// two interfaces through this class.
using ZelScanServiceServer = ZelHttpServerT<ZelScanServiceInterfaces>;

}  // namespace zel
