// Providers of one process on a component runtime that the library loads itself (nothing
// else in the process holds it): whichever provider ends, late or in turn, the runtime
// and the engine it made stay loaded while another provider uses them, a failed start
// gives back the runtime (its debug log stays until its end), once every provider has
// ended both are unloaded, and a host's own copy is bound afresh by each first use.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/module_path.h"
#include "dov_test_markers.h"
#include "forwarding_engine.h"
#include "host/qorcom_library.h"
#include "module/exports.h"
#include "scan_access_for_testing.h"
#include "support/engine_kit/engine_registration.h"
#include "support/engine_kit/test_tree.h"
#include "support/provider_on_engine.h"
#include "support/test_name.h"
#include "support/runtime_dll.h"
#include "support/test_paths.h"
#include "zelbase_test_controls.h"

namespace zel::test {
namespace {

constexpr int kStatusPolls = 4000;  // 5 ms apart: far longer than a small folder takes
constexpr DWORD kWaitLimit = 60000;

bool RuntimeLoaded() { return GetModuleHandleW(L"qorcom.dll") != nullptr; }
bool EngineLoaded() { return GetModuleHandleW(L"dov.dll") != nullptr; }

class LibraryOwnedRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QorDllCanUnloadNow(), S_OK) << "objects live before the test";
        // The engine entered with the runtime, which is let go again: the library finds
        // and loads it, here through the platform's search of the folder it was built in.
        const std::wstring runtime = BesideTestExecutable(QORCOM_DLL_RELATIVE_PATH);
        SetEnvironmentVariableW(L"DOV_DATA_DIR", tree_.Folder(L"data").c_str());
        ASSERT_EQ(engine_kit::RegisterEngineWithRuntime(runtime, BesideTestExecutable(DOV_DLL_RELATIVE_PATH)), S_OK);
        ASSERT_FALSE(RuntimeLoaded()) << "something else holds the runtime";
        ASSERT_FALSE(EngineLoaded()) << "something else holds the engine";
        ASSERT_EQ(QorComLibrary::Instance().Module(), nullptr);
        ASSERT_TRUE(SetDllDirectoryW(DirectoryOf(runtime).c_str()));
        ASSERT_EQ(MoveEventLog(tree_.Path(L"events.evl")), 0);
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"DOV_FAILURES", nullptr);
        SetDllDirectoryW(nullptr);
    }

    // Every provider has ended: nothing of them lives, and the runtime and the engine
    // are unloaded.
    static void ExpectEverythingUnloaded() {
        EXPECT_EQ(QorDllCanUnloadNow(), S_OK) << "a provider still lives";
        EXPECT_EQ(QorComLibrary::Instance().Module(), nullptr) << "the runtime is still bound";
        EXPECT_FALSE(RuntimeLoaded()) << "the runtime was not unloaded";
        EXPECT_FALSE(EngineLoaded()) << "the engine was not unloaded";
    }

    // A folder of the tree holding one threat.
    std::wstring InfectedFolder(const std::wstring& name) {
        tree_.Write(name + L"\\t.com", dov_test::AntivirusTestString());
        return tree_.Folder(name);
    }

    // One session of the provider on the folder, as a client runs it (holding a reference
    // for each call, as every request does): true when it scanned to its end.
    static bool ScanOnce(ZelScanServiceProvider& provider, const std::wstring& folder) {
        const ComRef<ZelScanServiceProvider> request = ComRef<ZelScanServiceProvider>::Share(&provider);
        ScanSessionBlock block;
        ScanSessionHandle handle;
        if (provider.CreateScanSession(&block, &handle) != 0) return false;
        ScanTarget target;
        target.TargetType = kServiceTargetFolder;
        target.TargetName = folder;
        target.TargetId = 1;
        NullResult none;
        bool finished = false;
        if (provider.AppendScanSessionTarget(&handle, &target, &none) == 0 &&
            provider.StartScanSession(&handle, &none) == 0) {
            for (int poll = 0; poll < kStatusPolls; ++poll) {
                ScanSessionStatus status;
                if (provider.QueryScanSessionStatus(&handle, &status) != 0) break;  // the provider ended
                finished = status.SessionStatus == Dov::kTaskFinished;
                if (finished) break;
                Sleep(5);
            }
        }
        static_cast<void>(provider.CloseScanSession(&handle, &none));  // 3 once the provider ended
        return finished;
    }

    engine_kit::TestTree tree_{CurrentTestName()};
};

TEST_F(LibraryOwnedRuntimeTest, TwoProvidersStartingAndEndingInTurnWhileClientsScan) {
    constexpr int kProviders = 2;
    constexpr int kCycles = 12;
    std::vector<ZelScanServiceProvider*> providers;
    for (int p = 0; p < kProviders; ++p) {
        providers.push_back(CreateRealProvider());
        ASSERT_NE(providers.back(), nullptr);
    }
    std::atomic<int> cyclesLeft{kProviders};
    std::atomic<int> scansFinished{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProviders; ++p) {
        ZelScanServiceProvider* provider = providers[p];
        threads.emplace_back([&, provider, p] {
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                EXPECT_EQ(provider->Initialize(), 0) << "provider " << p << ", cycle " << cycle;
                Sleep(static_cast<DWORD>((cycle + p) % 3) * 5);
                EXPECT_EQ(provider->Uninitialize(), 0) << "provider " << p << ", cycle " << cycle;
            }
            --cyclesLeft;
        });
        const std::wstring folder = InfectedFolder(L"client" + std::to_wstring(p));
        threads.emplace_back([&, provider, folder] {
            while (cyclesLeft > 0) {
                if (ScanOnce(*provider, folder)) {
                    ++scansFinished;
                } else {
                    Sleep(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (ZelScanServiceProvider* provider : providers) provider->Release();
    ExpectEverythingUnloaded();
    // How many scans fit between the starts and ends depends on the machine; each
    // provider served at all.
    RecordProperty("scans_finished", scansFinished.load());
}

TEST_F(LibraryOwnedRuntimeTest, AFailedStartGivesBackTheRuntimeSoThatARetryEndsUnloaded) {
    // The engine's platform fails to start, or to hand out its task manager: the runtime
    // was initialised and the platform made by then.
    for (const wchar_t* failure : {L"Platform.3", L"Platform.9"}) {
        SCOPED_TRACE(std::string(failure, failure + wcslen(failure)));
        SetEnvironmentVariableW(L"DOV_FAILURES", failure);  // read as the engine loads
        ZelScanServiceProvider* provider = CreateRealProvider();
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->Initialize(), 3);
        EXPECT_FALSE(RuntimeLoaded()) << "the failed start kept the runtime";
        EXPECT_FALSE(EngineLoaded()) << "the failed start kept the engine";
        SetEnvironmentVariableW(L"DOV_FAILURES", nullptr);

        ASSERT_EQ(provider->Initialize(), 0);
        EXPECT_TRUE(ScanOnce(*provider, InfectedFolder(L"retry")));
        EXPECT_EQ(provider->Uninitialize(), 0);
        provider->Release();
        ExpectEverythingUnloaded();
    }
}

// The first provider's shutdown leaves a call inside (its engine seen through the test's
// forwarding platform, made by the runtime as the library makes its own); the host lets
// go of it and starts a second provider while that call returns, so that the first one's
// end runs on the call's thread at the same time as the second one's Initialize.
TEST_F(LibraryOwnedRuntimeTest, ALateEndRacingTheNextInitializeLeavesTheRuntimeToTheNewerProvider) {
    ZelScanServiceProvider* first = CreateRealProvider();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->Initialize(), 0);

    QorComLibraryImpl& runtime = QorComLibrary::Instance();
    CLSID clsid = {};
    ASSERT_EQ(runtime.CoCLSIDFromProgID()(Dov::kPlatformProgId, &clsid), S_OK);
    ComRef<Dov::IDovPlatform> real;
    ASSERT_EQ(runtime.CoCreateInstance()(&clsid, &Dov::IID_IDovPlatform, reinterpret_cast<void**>(real.put())), S_OK);
    ComRef<Dov::IDovTaskManager> realTasks;
    ASSERT_EQ(real->GetComponent(Dov::IID_IDovTaskManager, reinterpret_cast<void**>(realTasks.put())), S_OK);
    ComRef<Dov::IDovConfig> config;
    ASSERT_EQ(real->GetComponent(Dov::IID_IDovConfig, reinterpret_cast<void**>(config.put())), S_OK);
    ComRef<ForwardingTaskManager> tasks = ForwardingTaskManager::Make(realTasks.get());
    ComRef<ForwardingPlatform> platform = ForwardingPlatform::Make(real.get(), tasks.get());
    ASSERT_EQ(ManagerOf(*first).Uninit(), 0);
    ASSERT_EQ(ManagerOf(*first).InitOnPlatform(platform.get()), 0);
    ASSERT_EQ(config->SetScopedValue(0, Dov::kOptionAutoClean, L"0", 0), S_OK);  // threats stay for processing

    // A processing call held inside its engine wait past the first provider's shutdown.
    ScanSessionBlock block;
    ScanSessionHandle session;
    ASSERT_EQ(first->CreateScanSession(&block, &session), 0);
    ScanTarget target;
    target.TargetType = kServiceTargetFolder;
    target.TargetName = InfectedFolder(L"first");
    target.TargetId = 1;
    NullResult none;
    ASSERT_EQ(first->AppendScanSessionTarget(&session, &target, &none), 0);
    ASSERT_EQ(first->StartScanSession(&session, &none), 0);
    ASSERT_EQ(tasks->WaitTask(ManagerOf(*first).FindSession(session.key).Task(), kWaitLimit, 0), S_OK);
    tasks->HoldUnlimitedWaits();
    std::future<HRESULT> held = std::async(std::launch::async, [first, session] {
        const ComRef<ZelScanServiceProvider> request = ComRef<ZelScanServiceProvider>::Share(first);
        ThreatProcessRequest processing;
        processing.ClearAllThread = 1;
        NullResult result;
        return first->ProcessScanSessionResult(&session, &processing, &result);
    });
    ASSERT_EQ(WaitForSingleObject(tasks->WaitEntered(), kWaitLimit), WAIT_OBJECT_0);
    EXPECT_EQ(first->Uninitialize(), 0);  // past its bounded wait, the call still inside
    first->Release();  // the held call keeps it

    ZelScanServiceProvider* second = CreateRealProvider();
    ASSERT_NE(second, nullptr);
    std::thread lateEnd([&] {
        tasks->ReleaseWaits();
        held.wait();  // its reference was the first provider's last: that one ends on the call's thread
    });
    const HRESULT secondStarted = second->Initialize();
    lateEnd.join();
    // What the test itself held of the first provider's engine goes while the second
    // provider holds the runtime.
    config.reset();
    platform.reset();
    tasks.reset();
    realTasks.reset();
    real.reset();
    ASSERT_EQ(secondStarted, 0);

    EXPECT_TRUE(RuntimeLoaded());
    EXPECT_TRUE(ScanOnce(*second, InfectedFolder(L"second"))) << "the late end took the runtime from the second";
    EXPECT_EQ(second->Uninitialize(), 0);
    second->Release();
    ExpectEverythingUnloaded();
}

// A host that loads the runtime itself and frees its copy between two starts: the
// first start's binding goes with its last use, and the next start binds the runtime it
// finds then (here one the library loads itself).
TEST_F(LibraryOwnedRuntimeTest, AHostsCopyFreedBetweenTwoStartsIsBoundAfresh) {
    UniqueModule hostCopy(LoadLibraryW(L"qorcom.dll"));
    ASSERT_TRUE(hostCopy);
    ZelScanServiceProvider* provider = CreateRealProvider();
    ASSERT_NE(provider, nullptr);
    ASSERT_EQ(provider->Initialize(), 0);
    EXPECT_EQ(QorComLibrary::Instance().Module(), hostCopy.get());
    EXPECT_FALSE(QorComLibrary::Instance().LoadedByUs());
    EXPECT_EQ(provider->Uninitialize(), 0);
    ASSERT_EQ(QorComLibrary::Instance().Module(), nullptr) << "the host's copy stayed bound after the last use";
    hostCopy.reset();
    ASSERT_FALSE(RuntimeLoaded()) << "something else holds the runtime";

    ASSERT_EQ(provider->Initialize(), 0);
    EXPECT_TRUE(QorComLibrary::Instance().LoadedByUs());
    EXPECT_TRUE(ScanOnce(*provider, InfectedFolder(L"second")));
    EXPECT_EQ(provider->Uninitialize(), 0);
    provider->Release();
    ExpectEverythingUnloaded();
}

// The same with the host's base library loaded first, its debug log going to a file.
class LibraryOwnedRuntimeInHostTest : public LibraryOwnedRuntimeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(base_.Loaded());
        ASSERT_EQ(base_.Entry<HRESULT(__stdcall*)(const wchar_t*)>("zel_base_init")(HostLog().c_str()), 0);
        LibraryOwnedRuntimeTest::SetUp();
    }
    std::wstring HostLog() const { return tree_.Path(L"host.log"); }
    uint32_t OpenDebugLogs() const { return base_.Entry<ZelBaseTestOpenDebugLogsFn>("zelbase_test_open_debug_logs")(); }
    bool Logged(const std::string& line) const {
        return engine_kit::ReadAll(HostLog()).find("\t6\t" + line + "\n") != std::string::npos;
    }

    RuntimeDll base_{BesideTestExecutable(ZEL_ZELBASE_FULL)};
};

// A failed start gives back the runtime and the engine but keeps its debug log: the
// update pair that follows logs its lines, and the provider's end (its Uninitialize, or
// its last Release without one) closes the log.
TEST_F(LibraryOwnedRuntimeInHostTest, AFailedStartKeepsItsDebugLogUntilItsEnd) {
    for (const bool uninitialize : {true, false}) {
        SCOPED_TRACE(uninitialize ? "ended by Uninitialize" : "ended by its last Release");
        SetEnvironmentVariableW(L"DOV_FAILURES", L"Platform.3");  // read as the engine loads
        ZelScanServiceProvider* provider = CreateRealProvider();
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->Initialize(), 3);
        SetEnvironmentVariableW(L"DOV_FAILURES", nullptr);
        EXPECT_FALSE(RuntimeLoaded()) << "the failed start kept the runtime";
        EXPECT_FALSE(EngineLoaded()) << "the failed start kept the engine";
        const NullResult none;
        NullResult result;
        EXPECT_EQ(provider->StartUpdateEngine(&none, &result), 3);
        EXPECT_EQ(provider->EndUpdateEngine(&none, &result), 3);
        EXPECT_TRUE(Logged("Scanning SP calls for updating.")) << "the failed start closed the debug log";
        EXPECT_TRUE(Logged("Scanning SP is notified updated complete."));
        EXPECT_EQ(OpenDebugLogs(), 1u);
        if (uninitialize) {
            EXPECT_EQ(provider->Uninitialize(), 0);
            EXPECT_TRUE(Logged("To end debugging."));
        }
        provider->Release();
        EXPECT_EQ(OpenDebugLogs(), 0u);
        ExpectEverythingUnloaded();
        DeleteFileW(HostLog().c_str());
    }
}

}  // namespace
}  // namespace zel::test
