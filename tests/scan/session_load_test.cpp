// Eight threads drive many sessions on the stand-in engine at once, in random order and
// overlapping on the same keys, for a few seconds: nothing crashes or hangs, and at the
// end every session is closed and no task, callback, counter or thread is left.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "session_fixtures.h"

namespace zel::test {
namespace {

constexpr int kThreads = 8;
constexpr ULONGLONG kRunMilliseconds = 3000;
constexpr size_t kMaxKeys = 24;
constexpr unsigned kOperations = 12;

class SessionLoadTest : public EngineSessionTest {
protected:
    // The keys the threads pick from: open, closed and never-created ones alike.
    ScanSessionHandle PickKey(std::mt19937& random) {
        std::lock_guard<std::mutex> hold(keysLock_);
        if (keys_.empty()) return UnknownHandle();
        return keys_[random() % keys_.size()];
    }
    void AddKey(const ScanSessionHandle& handle) {
        std::lock_guard<std::mutex> hold(keysLock_);
        if (keys_.size() < kMaxKeys) {
            keys_.push_back(handle);
        } else {
            keys_[handle.key.Data1 % kMaxKeys] = handle;  // the replaced key may still be open
        }
    }

    void Drive(unsigned seed) {
        std::mt19937 random(seed);
        const ULONGLONG end = GetTickCount64() + kRunMilliseconds;
        while (GetTickCount64() < end) {
            const ScanSessionHandle handle = PickKey(random);
            HRESULT answer = 0;
            const unsigned operation = random() % kOperations;
            switch (operation) {
                case 0: {
                    ScanSessionBlock block;
                    ScanSessionHandle made;
                    answer = manager_.CreateScanSession(block, nullptr, FALSE,
                                                        random() % 2 ? kPlainSessionType : kServiceTargetFolder, &made);
                    if (answer == 0) AddKey(made);
                    break;
                }
                case 1: answer = Append(handle, kServiceTargetFolder, tree_.Path(L"scan")); break;
                case 2: answer = Append(handle, kServiceTargetPath, tree_.Path(L"scan\\f1.txt")); break;
                case 3: answer = manager_.StartScanSession(handle); break;
                case 4: {
                    ScanSessionStatus status;
                    answer = manager_.QueryScanSessionStatus(handle, &status);
                    break;
                }
                case 5: {
                    ScanSessionStatusEx status;
                    answer = manager_.QueryScanSessionStatusEx(handle, &status);
                    break;
                }
                case 6: {
                    ScanPathsInfo paths;
                    answer = manager_.QueryScanSessionPaths(handle, &paths);
                    break;
                }
                case 7: answer = manager_.PauseScanSession(handle); break;
                case 8: answer = manager_.ResumeScanSession(handle); break;
                case 9: answer = manager_.StopScanSession(handle); break;
                case 10: answer = manager_.CloseScanSession(handle); break;
                default: {
                    uint32_t reboot = 0;
                    answer = manager_.QueryNeedReboot(handle, &reboot);
                    break;
                }
            }
            if (answer != 0 && answer != kServiceFailed) unexpected_.fetch_add(1);
            if (answer == 0) succeeded_[operation].fetch_add(1);
        }
    }

    std::mutex keysLock_;
    std::vector<ScanSessionHandle> keys_;
    std::atomic<int> unexpected_{0};
    std::atomic<int> succeeded_[kOperations] = {};
};

TEST_F(SessionLoadTest, EightThreadsOnOverlappingSessionsLeaveNothingBehind) {
    WriteFiles(L"scan", 40);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([this, i] { Drive(1234u + static_cast<unsigned>(i)); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(unexpected_.load(), 0) << "every answer is 0 or 3";
    for (unsigned operation : {0u, 1u, 3u, 4u, 7u, 9u, 10u}) {
        EXPECT_GT(succeeded_[operation].load(), 0) << "operation " << operation << " never reached a session";
    }

    manager_.CloseAllSessions();
    EXPECT_EQ(SessionCount(manager_), 0u);
    EXPECT_EQ(OpenEngineTasks(), 0);
    EndManager();
    // Counter and sampler threads end on their own once told to: wait (bounded) for the
    // process to be back to the threads it had before the manager started.
    DWORD threads_now = ThreadCount();
    for (int i = 0; i < 1000 && threads_now > threadsAtStart_; ++i) {
        Sleep(10);
        threads_now = ThreadCount();
    }
    EXPECT_LE(threads_now, threadsAtStart_);
    EXPECT_EQ(OpenEngineTasks(), 0);
    QorComLibrary::Instance().CoUninitialize()();
}

}  // namespace
}  // namespace zel::test
