// A scan session's real callback object with its three views, made as the session
// manager makes it.
#pragma once

#include "callback/zel_scan_callback.h"

namespace zel::bench {

struct SessionCallback {
    // Answers whether the object and every view were made.
    bool Make() {
        if (FAILED(ZelScanCallbackEx::CreateInstance(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(scan.put()))) ||
            !scan) {
            return false;
        }
        scan->QueryInterface(Dov::IID_IDovNetDetectCallBack, reinterpret_cast<void**>(net.put()));
        scan->QueryInterface(IID_IZelScanQueryEx, reinterpret_cast<void**>(query.put()));
        return net && query;
    }
    ComRef<Dov::IDovScanCallBack> scan;
    ComRef<Dov::IDovNetDetectCallBack> net;
    ComRef<IZelScanQueryEx> query;
};

}  // namespace zel::bench
