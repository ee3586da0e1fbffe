// A session's callback object with its three views, and an event log of its own in a
// test folder, read back record by record.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include <json/reader.h>

#include "support/event_log_file.h"
#include "support/test_folder.h"
#include "callback/scan_event_log.h"
#include "callback/zel_scan_callback.h"
#include "scan/scan_access_for_testing.h"
#include "engine_objects.h"

namespace zel::test {

class CallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZelScanCallbackEx::CreateInstance(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(events_.put())), 0);
        ASSERT_EQ(events_->QueryInterface(IID_IZelScanQueryEx, reinterpret_cast<void**>(query_.put())), 0);
        ASSERT_EQ(events_->QueryInterface(Dov::IID_IDovNetDetectCallBack, reinterpret_cast<void**>(net_.put())), 0);
        ASSERT_EQ(MoveEventLog(logPath_), 0);
        ASSERT_EQ(logUse_.Take(), 0);
    }
    void TearDown() override { logUse_.GiveBack(); }

    ZelScanCallbackEx& Object() { return *static_cast<ZelScanCallbackEx*>(events_.get()); }

    // One file's whole scan: begin, then end.
    void ScanFile(FakeScanObject* file) {
        EXPECT_EQ(events_->OnObjectBegin(file), 0);
        EXPECT_EQ(events_->OnObjectEnd(file), 0);
    }

    uint32_t ThreatCount() {
        uint32_t n = 0;
        query_->GetThreatCount(&n);
        return n;
    }

    ScanSessionStatus Status() {
        ScanSessionStatus status;
        EXPECT_EQ(query_->QueryStatus(&status), 0);
        return status;
    }

    ProcessResultInfo Outcomes() {
        ProcessResultInfo info;
        query_->QueryProcessResultInfo(&info);
        return info;
    }

    // The log's records as JSON values (each record's 00 0D 0A trailer checked).
    std::vector<Json::Value> LogRecords() {
        const EventLogFile log = ReadEventLogFile(logPath_);
        bool parsed = false;
        std::vector<Json::Value> records = log.Values(&parsed);
        EXPECT_TRUE(parsed);
        EXPECT_TRUE(log.endsOnRecord);
        return records;
    }

    TestFolder folder_{L"callback"};
    std::wstring logPath_ = folder_.File(L"zelsansp.dll.evl");
    EventLogUse logUse_;  // the test's use, as a session manager holds one
    ComRef<Dov::IDovScanCallBack> events_;
    ComRef<IZelScanQueryEx> query_;
    ComRef<Dov::IDovNetDetectCallBack> net_;
};

// UTF-8 of a text, for comparing log members.
inline std::string U8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

// The texts of the log, as UTF-8.
constexpr const char* kTextFound = "\xE5\x8F\x91\xE7\x8E\xB0\xE7\x97\x85\xE6\xAF\x92";       // 125
constexpr const char* kTextHandling = "\xE5\xA4\x84\xE7\x90\x86\xE7\x97\x85\xE6\xAF\x92";    // 126
constexpr const char* kTextArchiveVirus = "\xE5\x8E\x8B\xE7\xBC\xA9\xE5\x8C\x85\xE7\x97\x85\xE6\xAF\x92";  // 101

}  // namespace zel::test
