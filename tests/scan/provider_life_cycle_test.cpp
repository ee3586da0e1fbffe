// The provider's life cycle against calls the engine keeps inside: its manager runs on
// the stand-in engine seen through the forwarding platform, so that a processing run can
// wait without end or meet a stop that does not take. Initialize and Uninitialize run one
// at a time; an Initialize of an initialised provider changes nothing; a shutdown waits a
// bounded time for the calls inside and frees nothing they use, and the next Initialize
// or the last Release ends the service once they have returned.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dov_test_markers.h"
#include "forwarding_engine.h"
#include "host/zel_base_entries.h"
#include "json/utf_buffers.h"
#include "provider_fixture.h"
#include "scan_access_for_testing.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/event_log_file.h"
#include "support/event_log_writes.h"
#include "support/import_hook.h"
#include "support/runtime_dll.h"
#include "zelbase_test_controls.h"

namespace zel::test {
namespace {

constexpr int kThreats = 30;          // enough that a paused run is paused before its end
constexpr DWORD kPauseLimit = 60000;  // a run is paused or waiting long before this
// A shutdown gives up on the calls inside after a few seconds: a life-cycle call that
// has not returned after this long hangs.
constexpr auto kHangLimit = std::chrono::seconds(60);

class ProviderLifeCycleTest : public RealProviderTest {
protected:
    void SetUp() override {
        RealProviderTest::SetUp();
        if (HasFatalFailure()) return;
        engine_ = std::make_unique<engine_kit::LoadedEngine>(BesideTestExecutable(DOV_DLL_RELATIVE_PATH),
                                                             tree_.Folder(L"data"));
        ASSERT_TRUE(engine_->Ready());
        tasks_ = ForwardingTaskManager::Make(engine_->Tasks());
        platform_ = ForwardingPlatform::Make(engine_->Platform(), tasks_.get());
        ASSERT_EQ(ManagerOf(*provider_).Uninit(), 0);
        ASSERT_EQ(ManagerOf(*provider_).InitOnPlatform(platform_.get()), 0);
        ASSERT_EQ(MoveEventLog(tree_.Path(L"events.evl")), 0);
        // The scan leaves its threats for the processing run.
        ASSERT_EQ(engine_->Config()->SetScopedValue(0, Dov::kOptionAutoClean, L"0", 0), S_OK);
    }

    // A session through the provider that has scanned a folder of threats to its end.
    ScanSessionHandle ScanInfectedFolder(const std::wstring& folder) {
        const ScanSessionHandle handle = StartInfectedScan(*provider_, folder, kThreats);
        EXPECT_EQ(engine_->Tasks()->WaitTask(TaskOf(handle), kPauseLimit, 0), S_OK);
        return handle;
    }
    // A session of `provider` started on a folder of that many threats.
    ScanSessionHandle StartInfectedScan(ZelScanServiceProvider& provider, const std::wstring& folder, int threats) {
        for (int i = 0; i < threats; ++i) {
            tree_.Write(folder + L"\\t" + std::to_wstring(i) + L".com", dov_test::AntivirusTestString());
        }
        ScanSessionBlock block;
        CoCreateGuid(&block.Name);
        ScanSessionHandle handle;
        EXPECT_EQ(provider.CreateScanSession(&block, &handle), 0);
        ScanTarget target;
        target.TargetType = kServiceTargetFolder;
        target.TargetName = tree_.Folder(folder);
        target.TargetId = 1;
        NullResult none;
        EXPECT_EQ(provider.AppendScanSessionTarget(&handle, &target, &none), 0);
        EXPECT_EQ(provider.StartScanSession(&handle, &none), 0);
        return handle;
    }
    Dov::DovTask* TaskOf(const ScanSessionHandle& handle) {
        return ManagerOf(*provider_).FindSession(handle.key).Task();
    }
    // Every threat of the session processed, on a thread of its own that holds a
    // reference to the provider for the call, as every request does.
    std::future<HRESULT> StartProcessing(const ScanSessionHandle& handle) {
        return std::async(std::launch::async, [provider = provider_, handle] {
            const ComRef<ZelScanServiceProvider> request = ComRef<ZelScanServiceProvider>::Share(provider);
            ThreatProcessRequest processing;
            processing.ClearAllThread = 1;
            NullResult none;
            return provider->ProcessScanSessionResult(&handle, &processing, &none);
        });
    }
    // A scanned session's processing call held inside (its engine wait held), then
    // Uninitialize on a thread of its own: true when that returned (answering 0) within
    // the limit; else the wait is let go. `run` gets the processing call.
    bool ShutDownPastAHeldCall(std::future<HRESULT>& run) {
        const ScanSessionHandle session = ScanInfectedFolder(L"a");
        tasks_->HoldUnlimitedWaits();
        run = StartProcessing(session);
        if (WaitForSingleObject(tasks_->WaitEntered(), kPauseLimit) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the processing call did not reach its wait";
            tasks_->ReleaseWaits();
            return false;
        }
        std::future<HRESULT> uninitialize = std::async(std::launch::async, [this] { return provider_->Uninitialize(); });
        const bool returned = ReturnsWithinLimit(uninitialize);
        if (!returned) tasks_->ReleaseWaits();
        EXPECT_EQ(uninitialize.get(), 0);
        return returned;
    }
    void WaitForPausedRun() {
        for (DWORD waited = 0; tasks_->RunsPaused() == 0 && waited < kPauseLimit; waited += 10) Sleep(10);
        ASSERT_EQ(tasks_->RunsPaused(), 1) << "the processing run was not paused";
    }
    // A life-cycle call on a thread of its own; true when it returned within the limit.
    static bool ReturnsWithinLimit(std::future<HRESULT>& call) {
        return call.wait_for(kHangLimit) == std::future_status::ready;
    }
    // The provider serves: a session is created and closed.
    void ExpectServing() {
        ScanSessionBlock block;
        ScanSessionHandle handle;
        ASSERT_EQ(provider_->CreateScanSession(&block, &handle), 0);
        NullResult none;
        EXPECT_EQ(provider_->CloseScanSession(&handle, &none), 0);
    }

    std::unique_ptr<engine_kit::LoadedEngine> engine_;
    ComRef<ForwardingTaskManager> tasks_;
    ComRef<ForwardingPlatform> platform_;
};

TEST_F(ProviderLifeCycleTest, InitializeOfAnInitialisedProviderChangesNothing) {
    ScanSessionBlock block;
    ScanSessionHandle handle;
    ASSERT_EQ(provider_->CreateScanSession(&block, &handle), 0);
    EXPECT_EQ(provider_->Initialize(), 0);
    EXPECT_TRUE(Initialized(*provider_));
    NullResult none;
    EXPECT_EQ(provider_->CloseScanSession(&handle, &none), 0) << "the open session was forgotten";
    ASSERT_EQ(provider_->CreateScanSession(&block, &handle), 0);
    EXPECT_EQ(provider_->Uninitialize(), 0);
    EXPECT_EQ(OpenEngineTasks(), 0) << "a session's task outlived the shutdown";
}

TEST_F(ProviderLifeCycleTest, AShutdownLeavesACallWaitingWithoutEndToTheNextInitialize) {
    std::future<HRESULT> run;
    const bool returned = ShutDownPastAHeldCall(run);
    EXPECT_TRUE(returned) << "Uninitialize waited for the call still inside";
    EXPECT_FALSE(Initialized(*provider_));
    if (returned) {
        // What the call uses is still there, and the service cannot start over yet.
        EXPECT_EQ(OpenEngineTasks(), 1);
        EXPECT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        EXPECT_EQ(provider_->Initialize(), 3) << "the last shutdown's call is still inside";
        tasks_->ReleaseWaits();
    }
    run.wait();

    // The call has returned: Initialize ends the last shutdown first, then serves again.
    EXPECT_EQ(provider_->Initialize(), 0);
    EXPECT_EQ(OpenEngineTasks(), 0) << "the last shutdown's session was not closed";
    ExpectServing();
}

TEST_F(ProviderLifeCycleTest, AShutdownLeavesARunWhoseStopDoesNotTakeToTheLastRelease) {
    const ScanSessionHandle session = ScanInfectedFolder(L"a");
    Dov::DovTask* const task = TaskOf(session);
    tasks_->IgnoreStops();
    tasks_->PauseStartsOf(task);
    std::future<HRESULT> run = StartProcessing(session);
    WaitForPausedRun();

    std::future<HRESULT> uninitialize = std::async(std::launch::async, [this] { return provider_->Uninitialize(); });
    const bool returned = ReturnsWithinLimit(uninitialize);
    EXPECT_TRUE(returned) << "Uninitialize waited for the paused run";
    if (returned) {
        EXPECT_EQ(OpenEngineTasks(), 1) << "the run's task was closed under it";
    }
    engine_->Tasks()->ResumeTask(task);  // the engine's task ends at last
    run.wait();
    EXPECT_EQ(uninitialize.get(), 0);

    // The last Release ends the service: the session's task is closed, nothing lives on.
    ReleaseAndExpectNothingLives();
    EXPECT_EQ(OpenEngineTasks(), 0);
}

TEST_F(ProviderLifeCycleTest, InitializeWaitsForAnUninitializeInProgress) {
    const ScanSessionHandle session = ScanInfectedFolder(L"a");
    tasks_->HoldUnlimitedWaits();
    std::future<HRESULT> run = StartProcessing(session);
    ASSERT_EQ(WaitForSingleObject(tasks_->WaitEntered(), kPauseLimit), WAIT_OBJECT_0);

    std::atomic<int> returns{0};
    std::atomic<int> uninitializeReturned{0};
    std::future<HRESULT> uninitialize = std::async(std::launch::async, [&] {
        const HRESULT hr = provider_->Uninitialize();
        uninitializeReturned = ++returns;
        return hr;
    });
    // The shutdown has closed the gate once a call answers 3.
    int64_t time = 0;
    const NullResult none;
    for (DWORD waited = 0; provider_->QueryLastScanTime(&none, &time) == 0 && waited < kPauseLimit; waited += 10) {
        Sleep(10);
    }
    std::future<HRESULT> initialize = std::async(std::launch::async, [&] {
        const HRESULT hr = provider_->Initialize();
        ++returns;
        return hr;
    });
    const bool returned = ReturnsWithinLimit(initialize);
    EXPECT_TRUE(returned) << "Initialize hung";
    EXPECT_EQ(uninitializeReturned, 1) << "Initialize returned while Uninitialize was still inside";
    tasks_->ReleaseWaits();
    run.wait();
    uninitialize.wait();
    initialize.wait();

    // Whatever the raced Initialize answered, the provider starts over cleanly.
    provider_->Uninitialize();
    EXPECT_EQ(OpenEngineTasks(), 0);
    ASSERT_EQ(provider_->Initialize(), 0);
    ExpectServing();
}

// The event log's writer, seen waiting for the file's byte range: the first lock attempt
// that finds the range held sets gWriterWaiting and then waits for gWriterGoOn (both
// manual-reset events), as a wait that lasts while the test acts.
HANDLE gWriterWaiting = nullptr;
HANDLE gWriterGoOn = nullptr;
std::atomic<bool> gWriterSeen{false};

BOOL WINAPI HookedLockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED at) {
    static const auto real = reinterpret_cast<decltype(&LockFileEx)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LockFileEx")));
    const BOOL locked = real(file, flags, reserved, low, high, at);
    const DWORD error = GetLastError();
    if (!locked && error == ERROR_LOCK_VIOLATION && !gWriterSeen.exchange(true)) {
        SetEvent(gWriterWaiting);
        WaitForSingleObject(gWriterGoOn, INFINITE);
    }
    SetLastError(error);
    return locked;
}

// The same with the host's base library loaded first (so that the debug log is bound),
// its log lines going to a file in the tree.
class ProviderLifeCycleInHostTest : public ProviderLifeCycleTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(base_.Loaded());
        ASSERT_EQ(base_.Entry<HRESULT(__stdcall*)(const wchar_t*)>("zel_base_init")(HostLog().c_str()), 0);
        ProviderLifeCycleTest::SetUp();
    }
    std::wstring HostLog() const { return tree_.Path(L"host.log"); }
    uint32_t OpenDebugLogs() const {
        return base_.Entry<ZelBaseTestOpenDebugLogsFn>("zelbase_test_open_debug_logs")();
    }
    // The records of the log whose path lies in the folder.
    size_t RecordsOfFolder(const std::wstring& folder) const {
        bool parsed = false;
        const std::vector<Json::Value> records = ReadEventLogFile(tree_.Path(L"events.evl")).Values(&parsed);
        EXPECT_TRUE(parsed);
        const std::string inFolder = std::string("\\") + Utf16ToUtf8Buffer(folder.c_str()).Text() + "\\t";
        size_t count = 0;
        for (const Json::Value& record : records) count += record["file"].asString().find(inFolder) != std::string::npos;
        return count;
    }

    RuntimeDll base_{BesideTestExecutable(ZEL_ZELBASE_FULL)};
};

TEST_F(ProviderLifeCycleInHostTest, AProviderEndingLateLeavesTheLogsOfANewerOneOpen) {
    std::future<HRESULT> run;
    ASSERT_TRUE(ShutDownPastAHeldCall(run)) << "Uninitialize waited for the call still inside";

    // The host lets go of the first provider (its call still holds it) and starts a second.
    provider_->Release();
    provider_ = CreateRealProvider();
    const bool secondServes = provider_ != nullptr && provider_->Initialize() == 0;
    // The call returns: its reference was the first provider's last, which ends now.
    tasks_->ReleaseWaits();
    run.wait();
    ASSERT_TRUE(secondServes) << "the second provider did not initialise";

    // The second provider logs every threat and keeps its debug log.
    ASSERT_TRUE(EventLogOpen()) << "the first provider's end closed the event log";
    constexpr int kLateThreats = 5;
    const ScanSessionHandle later = StartInfectedScan(*provider_, L"b", kLateThreats);
    ScanSessionStatus status;
    for (DWORD waited = 0; waited < kPauseLimit; waited += 10) {
        ASSERT_EQ(provider_->QueryScanSessionStatus(&later, &status), 0);
        if (status.SessionStatus == Dov::kTaskFinished) break;
        Sleep(10);
    }
    ASSERT_EQ(status.SessionStatus, Dov::kTaskFinished);
    EXPECT_EQ(RecordsOfFolder(L"b"), static_cast<size_t>(kLateThreats));
    const NullResult none;
    NullResult result;
    provider_->StartUpdateEngine(&none, &result);
    EXPECT_NE(engine_kit::ReadAll(HostLog()).find("\t6\tScanning SP calls for updating.\n"), std::string::npos)
        << "the second provider's debug log was closed";
    provider_->EndUpdateEngine(&none, &result);

    // Both have ended: nothing is left open.
    EXPECT_EQ(provider_->Uninitialize(), 0);
    EXPECT_FALSE(EventLogOpen());
    EXPECT_EQ(OpenDebugLogs(), 0u);
    ReleaseAndExpectNothingLives();
    EXPECT_EQ(OpenEngineTasks(), 0);
}

// Another handle holds the event log's byte range (as another process's writer or a slow
// disk may) while this process's writer waits for it: another provider's Initialize,
// Uninitialize and Release never wait behind that write, and the write gives up after
// its bound: its record waits for the next write, told once.
TEST_F(ProviderLifeCycleInHostTest, AHeldEventLogNeverHoldsAnotherProvidersStartOrEnd) {
    const std::wstring logPath = tree_.Path(L"events.evl");
    const UniqueHandle waiting(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const UniqueHandle goOn(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    gWriterWaiting = waiting.get();
    gWriterGoOn = goOn.get();
    std::future<HRESULT> writer;
    std::future<HRESULT> lifeCycle;
    UniqueFileHandle other(CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(other);
    OVERLAPPED range{};
    range.Offset = 0xFFFFFFFE;
    range.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range));
    {
        ImportHook hook(GetModuleHandleW(nullptr), "kernel32.dll", "LockFileEx", reinterpret_cast<void*>(&HookedLockFileEx));
        ASSERT_TRUE(hook.Installed());
        writer = std::async(std::launch::async, [] { return WriteEventLogTexts(ScanEventLog::Instance(), {"{\"w\":1}\n"}); });
        ASSERT_EQ(WaitForSingleObject(waiting.get(), kPauseLimit), WAIT_OBJECT_0) << "the write waits without a bound";

        lifeCycle = std::async(std::launch::async, [] {
            ZelScanServiceProvider* second = CreateRealProvider();
            if (second == nullptr) return E_FAIL;
            const HRESULT started = second->Initialize();
            const HRESULT ended = second->Uninitialize();
            second->Release();
            return FAILED(started) ? started : ended;
        });
        const bool returned = ReturnsWithinLimit(lifeCycle);
        EXPECT_TRUE(returned) << "another provider's start or end waited behind the write";
        EXPECT_EQ(writer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        SetEvent(goOn.get());  // the write waits on, to its bound
        EXPECT_EQ(writer.get(), E_FAIL);
        if (returned) EXPECT_EQ(lifeCycle.get(), 0);
    }
    ASSERT_TRUE(UnlockFileEx(other.get(), 0, 1, 0, &range));
    EXPECT_EQ(WriteEventLogTexts(ScanEventLog::Instance(), {"{\"w\":2}\n"}), 0);
    const EventLogFile log = ReadEventLogFile(logPath);
    EXPECT_EQ(log.records, (std::vector<std::string>{"{\"w\":1}\n", "{\"w\":2}\n"}));
    const std::string told = engine_kit::ReadAll(HostLog());
    EXPECT_NE(told.find("\t3\tIt failed to write the event log: another writer held its file for 1000 ms; 1 records "
                        "wait for the next write\n"),
              std::string::npos)
        << told;
}

}  // namespace
}  // namespace zel::test
