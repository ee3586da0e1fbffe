// A scan session's real callback object with its three views, made as the session
// manager makes it.
#pragma once

#include <benchmark/benchmark.h>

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

// The two runs of a callback benchmark: a folder session (full_disk 0) and a full-disk
// session (full_disk 1), for BENCHMARK(...)->Apply(...).
inline void FolderAndFullDiskSessions(benchmark::internal::Benchmark* runs) {
    runs->ArgName("full_disk")->Arg(0)->Arg(1);
}

}  // namespace zel::bench
