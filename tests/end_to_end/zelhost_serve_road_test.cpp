// A client's whole road through `zelhost serve` on a real tree: create, target, start,
// status until finished, threats, processing, outcomes, the restore through the running
// service manager zelsvcmgr.exe and the restore tool qrecycle.exe, and close.
#include <map>
#include <memory>
#include <string>

#include "support/restore_test_kit.h"
#include "support/running_service_mgr.h"
#include "dov_test_markers.h"
#include "served_host.h"

namespace zel::serve_test {
namespace {

using engine_kit::FileExists;
using engine_kit::ReadAll;

// Adds to the served host a copy of the restore tool in a folder of the test's own, an install key
// that names that folder, and a running service manager, which the restore step of the road test
// needs.
class ServeRoadTest : public ServeTest {
protected:
    void SetUp() override {
        // Runs first so that tree_ and the host exist before the tool folder is made inside tree_;
        // an ASSERT failing below ends SetUp without starting the manager.
        ServeTest::SetUp();
        // The tool runs from a folder of the test's own, so its log is this test's; it
        // finds the engine's quarantine through the data folder the manager passes on.
        toolFolder_ = tree_.Folder(L"tool");
        ASSERT_TRUE(CopyFileW(BesideTestExecutable(ZEL_QRECYCLE_RELATIVE_PATH).c_str(), (toolFolder_ + L"\\qrecycle.exe").c_str(),
                              FALSE));
        // The key's value is the tool folder with a trailing backslash.
        installKey_.Set(toolFolder_ + L"\\");
        // The name carries this process's id, so two test processes running at once get managers
        // of different names.
        manager_ = std::make_unique<RunningServiceMgr>(
            BesideTestExecutable(ZEL_SVCMGR_RELATIVE_PATH), L"zeltest-serve-road-" + std::to_wstring(GetCurrentProcessId()));
        // Blocks until the manager serves, so the first restore request cannot reach a manager
        // still starting.
        ASSERT_TRUE(manager_->WaitUntilServing());
    }
    void TearDown() override {
        // The served host is torn down first, while the manager is still running; only then is the
        // manager released.
        ServeTest::TearDown();
        manager_.reset();
    }

    // The outcome codes of the threats, by index.
    std::map<std::string, std::string> Outcomes(const Json::Value& handle, const Json::Value& indices) {
        // Asks for the outcome of each index in indices; the answer's result list is turned into a
        // map from ThreatIndex to Result, and an index the answer leaves out reads as "" through
        // the caller's operator[].
        Json::Value query;
        query["QueryProcess"] = "1";
        query["ThreatList"] = indices;
        const Json::Value answer = Scan("QueryScanSessionThreatProcessResult", handle, query);
        EXPECT_EQ(Code(answer), "0") << Compact(answer);
        std::map<std::string, std::string> outcomes;
        for (const Json::Value& result : answer["result"]) {
            outcomes[result["ThreatIndex"].asString()] = result["Result"].asString();
        }
        return outcomes;
    }

    // Checked at the end to hold no files, which shows the tool deleted the list it was handed.
    test::OwnTempFolder temp_;
    test::InstallKeyValue installKey_;
    // Held by pointer so TearDown can release it at a chosen point, after the host.
    std::unique_ptr<RunningServiceMgr> manager_;
    std::wstring toolFolder_;
};

TEST_F(ServeRoadTest, ScanProcessOutcomesRestoreAndClose) {
    // The trailing text makes the restore check compare the whole file, not just the test string.
    const std::string threatBytes = dov_test::AntivirusTestString() + "\r\nthe rest of the file\r\n";
    const std::wstring threat = tree_.Write(L"scan\\sub\\threat.com", threatBytes);
    // Cleaning is expected to remove the marker line and leave exactly "rest", as checked after
    // processing.
    const std::wstring cleanable = tree_.Write(L"scan\\cleanable.txt", std::string(dov_test::kCleanableMarker) + "\nrest");
    tree_.Write(L"scan\\clean.txt", "nothing here");

    // Nothing acted on while scanning; quarantine for what cannot be cleaned.
    Json::Value engine;
    engine["EngineType"] = "0";
    // AutoFixFile "0" keeps the scan from acting on files; BackupFile "1" lets what cannot be
    // cleaned go to quarantine.
    const Json::Value options = JsonOf(
        "{\"AutoFixFile\":\"0\",\"BackupFile\":\"1\",\"DeleteOnCleanFail\":\"0\",\"EnableAllDocument\":\"0\","
        "\"ScanArchieve\":\"1\"}");
    ASSERT_EQ(Code(Call(kControlService, "SetFileEngineOption", engine, &options)), "0");

    const Json::Value handle = CreateSession();
    EXPECT_EQ(AppendFolder(handle, L"scan"), "0");
    EXPECT_EQ(Code(Scan("StartScanSession", handle)), "0");
    WaitUntilFinished(handle);

    const Json::Value threats = Scan("QueryScanSessionFilevirusThreats", handle,
                                     JsonOf("{\"StartIndex\":\"0\",\"TotalCount\":\"100\"}"));
    ASSERT_EQ(Code(threats), "0");
    // Exactly the threat and the cleanable file; clean.txt must not be reported.
    ASSERT_EQ(threats["result"].size(), 2u) << Compact(threats);
    std::map<std::wstring, std::string> indexOf;
    Json::Value indices(Json::arrayValue);
    // Each entry's FileFullPath is matched against the UTF-8 form of both paths to learn their
    // indices; every entry's index also goes into indices for the outcome queries.
    for (const Json::Value& entry : threats["result"]) {
        for (const std::wstring& path : {threat, cleanable}) {
            if (entry["FileFullPath"].asString() == Utf8(path)) indexOf[path] = entry["FoundThreatIndex"].asString();
        }
        indices.append(entry["FoundThreatIndex"]);
    }
    ASSERT_EQ(indexOf.size(), 2u) << Compact(threats);
    EXPECT_TRUE(FileExists(threat)) << "nothing is acted on while scanning";
    // "9" is the quarantined outcome, so it must not appear before processing.
    EXPECT_NE(Outcomes(handle, indices)[indexOf[threat]], "9") << "not processed yet";

    // ClearAllThread "1" with an empty index list asks that every found threat be processed; the
    // session is then waited on again, since processing runs like a scan.
    EXPECT_EQ(Code(Scan("ProcessScanSessionResult", handle,
                        JsonOf("{\"ClearAllThread\":\"1\",\"ProcessRequest\":\"0\",\"ThreatIndexList\":[]}"))),
              "0");
    WaitUntilFinished(handle);
    std::map<std::string, std::string> outcomes = Outcomes(handle, indices);
    // 9 for quarantined, 4 for cleaned.
    EXPECT_EQ(outcomes[indexOf[threat]], "9") << "quarantined";
    EXPECT_EQ(outcomes[indexOf[cleanable]], "4") << "cleaned";
    EXPECT_FALSE(FileExists(threat));
    EXPECT_EQ(ReadAll(cleanable), "rest");
    const Json::Value counts = Scan("QueryProcessResultInfo", handle);
    EXPECT_EQ(counts["result"]["Processed"].asString(), "2") << Compact(counts);

    Json::Value restore;
    restore["FileIndexList"].append(indexOf[threat]);
    EXPECT_EQ(Code(Scan("RestoreFilesList", handle, restore)), "0");
    const std::wstring toolLog = toolFolder_ + L"\\qrecycle.log";
    // Polls the tool's log every 10 ms for at most 6000 tries, about a minute, until it writes its
    // done line.
    for (int i = 0; i < 6000 && ReadAll(toolLog).find("\tdone\t") == std::string::npos; ++i) Sleep(10);
    const std::string toolOutcomes = ReadAll(toolLog);
    EXPECT_NE(toolOutcomes.find("\trestored\t" + Utf8(threat) + "\r\n"), std::string::npos) << toolOutcomes;
    EXPECT_EQ(ReadAll(threat), threatBytes);
    // 33 is the restored outcome, read through the same session.
    EXPECT_EQ(Outcomes(handle, indices)[indexOf[threat]], "33") << "restored";
    EXPECT_TRUE(temp_.Files().empty()) << "the tool deleted the list it read";

    EXPECT_EQ(Code(Scan("CloseScanSession", handle)), "0");
    // The key of a closed session answers 3, the same as a key that never named one.
    EXPECT_EQ(Code(Scan("CloseScanSession", handle)), "3") << "a closed key";
    EXPECT_EQ(host_->Finish(), 0u);
}

}  // namespace
}  // namespace zel::serve_test
