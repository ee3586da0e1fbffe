// A scan session's real callback object with its three views, made as the session
// manager makes it, and a client's status polls of it.
#pragma once

#include <benchmark/benchmark.h>

#include <windows.h>

#include <thread>

#include "base/win_handles.h"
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

// Asks for the session's status and progress every 100 ms until it goes, as a client does.
class StatusPoller {
public:
    explicit StatusPoller(IZelScanQueryEx* query) : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this, query] {
            do {
                ScanSessionStatus status;
                ScanProgressInfo progress;
                query->QueryStatus(&status);
                query->QueryProgress(&progress);
            } while (WaitForSingleObject(stop_.get(), 100) == WAIT_TIMEOUT);
        });
    }
    ~StatusPoller() {
        SetEvent(stop_.get());
        thread_.join();
    }
    StatusPoller(const StatusPoller&) = delete;
    StatusPoller& operator=(const StatusPoller&) = delete;

private:
    UniqueHandle stop_;
    std::thread thread_;
};

// The two runs of a callback benchmark: a folder session (full_disk 0) and a full-disk
// session (full_disk 1), for BENCHMARK(...)->Apply(...).
inline void FolderAndFullDiskSessions(benchmark::internal::Benchmark* runs) {
    runs->ArgName("full_disk")->Arg(0)->Arg(1);
}

}  // namespace zel::bench
