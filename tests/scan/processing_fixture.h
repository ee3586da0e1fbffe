// A session manager on the stand-in engine dov.dll, loaded in-process and seen through
// the forwarding platform, with a folder tree to scan and an event log of the test's own.
// The engine's stored auto-clean setting is off, so that a scan leaves its threats for
// the processing run.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include <json/reader.h>

#include "support/event_log_file.h"
#include "support/test_name.h"
#include "callback/scan_event_log.h"
#include "dov_test_markers.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/test_tree.h"
#include "forwarding_engine.h"
#include "scan/scan_session_manager.h"
#include "scan_access_for_testing.h"

namespace zel::test {

constexpr const char* kTextHandling = "\xE5\xA4\x84\xE7\x90\x86\xE7\x97\x85\xE6\xAF\x92";  // "处理病毒"

class ProcessingTest : public ::testing::Test {
protected:
    ProcessingTest()
        : tree_(CurrentTestName()),
          engine_(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree_.Folder(L"data")) {}

    void SetUp() override {
        ASSERT_TRUE(engine_.Ready());
        tasks_ = ForwardingTaskManager::Make(engine_.Tasks());
        platform_ = ForwardingPlatform::Make(engine_.Platform(), tasks_.get());
        ASSERT_EQ(manager_.InitOnPlatform(platform_.get()), 0);
        logPath_ = tree_.Path(L"events.evl");
        ASSERT_EQ(MoveEventLog(logPath_), 0);
        SetEngineSetting(Dov::kOptionAutoClean, L"0");
    }
    void TearDown() override { EXPECT_EQ(manager_.Uninit(), 0); }

    // An engine setting of scope 0, for this platform only.
    void SetEngineSetting(const wchar_t* key, const wchar_t* value) {
        ASSERT_EQ(engine_.Config()->SetScopedValue(0, key, value, 0), S_OK);
    }

    // A session that has scanned the tree's folder to its end.
    ScanSessionHandle ScanFolder(const std::wstring& relative) {
        ScanSessionBlock block;
        CoCreateGuid(&block.Name);
        ScanSessionHandle handle;
        EXPECT_EQ(manager_.CreateScanSession(block, nullptr, FALSE, kPlainSessionType, &handle), 0);
        ScanTarget target;
        target.TargetType = kServiceTargetFolder;
        target.TargetName = tree_.Folder(relative);
        target.TargetId = 1;
        EXPECT_EQ(manager_.AppendScanSessionTarget(handle, target), 0);
        EXPECT_EQ(manager_.StartScanSession(handle), 0);
        const SessionLease lease = manager_.FindSession(handle.key);
        EXPECT_EQ(engine_.Tasks()->WaitTask(lease.Task(), 60000, 0), S_OK);
        return handle;
    }

    // The threat index of a path, as the file-threat list answers it.
    unsigned long IndexOf(const ScanSessionHandle& handle, const std::wstring& path) {
        FileVirusThreatInfoArray list;
        EXPECT_EQ(manager_.QueryScanSessionFilevirusThreats(handle, {0, 0xFFFFFFFF}, &list), 0);
        for (const FileVirusThreatInfo& entry : list) {
            if (CompareStringOrdinal(entry.FileFullPath.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
                return entry.FoundThreatIndex;
        }
        ADD_FAILURE() << "no threat listed for the path";
        return 0xFFFFFFFF;
    }

    HRESULT Process(const ScanSessionHandle& handle, long clearAll, unsigned int processRequest = 0,
                    ULongArray indices = {}) {
        ThreatProcessRequest request;
        request.ClearAllThread = clearAll;
        request.ProcessRequest = processRequest;
        request.ThreatIndexList = std::move(indices);
        return manager_.ProcessScanSessionResult(handle, request);
    }

    ThreatProcessResult OutcomeOf(const ScanSessionHandle& handle, unsigned long index) {
        ThreatProcessQuery query;
        query.QueryProcess = 1;
        query.ThreatList = {index};
        ThreatProcessResultArray results;
        EXPECT_EQ(manager_.QueryScanSessionThreatProcessResult(handle, query, &results), 0);
        return results.empty() ? ThreatProcessResult() : results[0];
    }

    // The "msg" members of the event log's records, in order.
    std::vector<std::string> LogMessages() {
        const EventLogFile log = ReadEventLogFile(logPath_);
        bool parsed = false;
        std::vector<std::string> messages;
        for (const Json::Value& record : log.Values(&parsed)) messages.push_back(record["msg"].asString());
        EXPECT_TRUE(parsed);
        return messages;
    }

    engine_kit::TestTree tree_;
    engine_kit::LoadedEngine engine_;
    ComRef<ForwardingTaskManager> tasks_;
    ComRef<ForwardingPlatform> platform_;
    ScanSessionManager manager_{ClientKeyTable{}};
    std::wstring logPath_;
};

}  // namespace zel::test
