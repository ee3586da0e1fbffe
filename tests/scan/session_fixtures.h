// Session managers for the tests: one on the stand-in engine dov.dll created through the
// component runtime stand-in (qorcom.dll) as the provider creates it, and one on the
// recording engine, for the cases where an engine failure is injected. Both check at the
// end that no task, callback, counter or thread was left behind.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <memory>
#include <string>

#include "dov_test_markers.h"
#include "support/test_name.h"
#include "support/test_paths.h"
#include "callback/scan_event_log.h"
#include "callback/zel_scan_callback.h"
#include "dov_test_queries.h"
#include "support/provider_on_engine.h"
#include "support/engine_kit/test_tree.h"
#include "host/qorcom_library.h"
#include "module/class_registry.h"
#include "recording_engine.h"
#include "scan/scan_session_manager.h"
#include "scan_access_for_testing.h"

namespace zel::test {

inline ClientKeyTable TestClients() {
    ClientKeyTable table;
    table.fullDisk.key = L"FULLDISK12345678";
    table.other.key = L"OTHERKEY87654321";
    return table;
}

inline ScanSessionHandle UnknownHandle() {
    ScanSessionHandle handle;
    CoCreateGuid(&handle.key);
    return handle;
}

inline LONG LiveObjects() { return ClassRegistry::Instance().LiveObjects(); }

// Threads of this process (a counter or sampler thread left running shows here).
inline DWORD ThreadCount() {
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD count = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    return count;
}

// What every session test does with a manager.
class SessionTestBase : public ::testing::Test {
protected:
    ScanSessionHandle Create(uint32_t sessionType = kPlainSessionType) {
        ScanSessionBlock block;
        CoCreateGuid(&block.Name);
        ScanSessionHandle handle;
        EXPECT_EQ(manager_.CreateScanSession(block, nullptr, FALSE, sessionType, &handle), 0);
        return handle;
    }
    HRESULT Append(const ScanSessionHandle& handle, uint32_t type, const std::wstring& name) {
        ScanTarget target;
        target.TargetType = type;
        target.TargetName = name;
        target.TargetId = 1;
        return manager_.AppendScanSessionTarget(handle, target);
    }
    ScanSessionStatus Status(const ScanSessionHandle& handle, HRESULT expected = 0) {
        ScanSessionStatus status;
        EXPECT_EQ(manager_.QueryScanSessionStatus(handle, &status), expected);
        return status;
    }

    // Destroys the manager (releasing the engine) and checks that nothing is left.
    void EndManager() {
        EXPECT_EQ(manager_.Uninit(), 0);
        EXPECT_EQ(SessionCount(manager_), 0u);
        owned_.reset();
        EXPECT_EQ(LiveObjects(), liveAtStart_);
    }

    engine_kit::TestTree tree_{CurrentTestName()};
    std::unique_ptr<ScanSessionManager> owned_ = std::make_unique<ScanSessionManager>(TestClients());
    ScanSessionManager& manager_ = *owned_;
    LONG liveAtStart_ = LiveObjects();
};

// The manager on the stand-in engine, created by ProgID through the runtime.
class EngineSessionTest : public SessionTestBase {
protected:
    void SetUp() override {
        ASSERT_EQ(EnterEngineInTree(tree_, BesideTestExecutable(QORCOM_DLL_RELATIVE_PATH),
                                    BesideTestExecutable(DOV_DLL_RELATIVE_PATH), runtime_),
                  S_OK);
        QorComLibrary::Instance().Load(false);
        ASSERT_NE(QorComLibrary::Instance().CoInitialize(), nullptr);
        ASSERT_TRUE(SUCCEEDED(QorComLibrary::Instance().CoInitialize()(nullptr)));
        threadsAtStart_ = ThreadCount();
        ASSERT_EQ(manager_.Init(), 0);
        ASSERT_EQ(UseEventLogInTree(tree_), 0);
    }
    void TearDown() override {
        if (!owned_) return;
        EndManager();
        EXPECT_EQ(OpenEngineTasks(), 0);
        QorComLibrary::Instance().CoUninitialize()();
    }

    static LONG OpenEngineTasks() {
        const auto count = reinterpret_cast<DovOpenTaskCountFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"dov.dll"), kDovOpenTaskCountExport)));
        return count != nullptr ? count() : -1;
    }

    // Polls the status (as a client does) until the task has finished.
    ScanSessionStatus WaitUntilFinished(const ScanSessionHandle& handle) {
        ScanSessionStatus status;
        for (int i = 0; i < 3000; ++i) {
            status = ScanSessionStatus();
            if (manager_.QueryScanSessionStatus(handle, &status) != 0 || status.SessionStatus == Dov::kTaskFinished) {
                break;
            }
            Sleep(10);
        }
        EXPECT_EQ(status.SessionStatus, Dov::kTaskFinished);
        return status;
    }

    // Writes count small clean files under the folder.
    void WriteFiles(const std::wstring& folder, int count) {
        for (int i = 0; i < count; ++i) tree_.Write(folder + L"\\f" + std::to_wstring(i) + L".txt", "clean");
    }

    UniqueModule runtime_;
    DWORD threadsAtStart_ = 0;
};

// The manager on the recording engine.
class RecordedSessionTest : public SessionTestBase {
protected:
    void SetUp() override { ASSERT_EQ(manager_.InitOnPlatform(platform_.get()), 0); }
    void TearDown() override {
        EndManager();
        EXPECT_EQ(Tasks().OpenTasks(), 0u);
    }
    RecordingTaskManager& Tasks() { return *platform_->tasks.get(); }

    ComRef<RecordingPlatform> platform_ = RecordingPlatform::Make();
};

}  // namespace zel::test
