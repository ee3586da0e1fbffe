// `zelhost serve` on the shipped library and the stand-in engine: a client's whole road
// of a session, one request a line, and the host still answering after bad input.
#include <string>
#include <vector>

#include "dov_test_markers.h"
#include "served_host.h"

namespace zel::serve_test {
namespace {

using ZelhostServeTest = ServeTest;

TEST_F(ZelhostServeTest, AClientScansATreeFromCreationToClose) {
    tree_.Write(L"scan\\clean.txt", "nothing here");
    tree_.Write(L"scan\\sub\\eicar.com", dov_test::AntivirusTestString());

    const Json::Value handle = CreateSession();
    EXPECT_EQ(AppendFolder(handle, L"scan"), "0");
    EXPECT_EQ(Code(Scan("StartScanSession", handle)), "0");
    WaitUntilFinished(handle);

    Json::Value range;
    range["StartIndex"] = "0";
    range["TotalCount"] = "100";
    const Json::Value threats = Scan("QueryScanSessionFilevirusThreats", handle, &range);
    EXPECT_EQ(Code(threats), "0");
    ASSERT_EQ(threats["result"].size(), 1u) << Compact(threats);
    EXPECT_EQ(threats["result"][0]["FileFullPath"].asString(), Utf8(tree_.Path(L"scan\\sub\\eicar.com")));

    // Bad input answers, and the host goes on answering.
    const Json::Value unreadable =
        Parse(host_->Request("/" + kScanService + "/QueryScanSessionStatus this is no JSON"));
    EXPECT_NE(Code(unreadable), "0");
    EXPECT_NE(Code(unreadable), "");
    EXPECT_EQ(host_->Request("/" + kScanService + "/NoSuchMethod {}"), "error 0xE0050008");
    EXPECT_EQ(Code(Scan("CloseScanSession", handle)), "0");
    EXPECT_EQ(Code(Scan("CloseScanSession", handle)), "3") << "a closed key";
    EXPECT_EQ(host_->Finish(), 0u);
}

// The host is told of a change of the file engine's options (engine type 1) with the engine
// type as the event's value; of no other change.
TEST_F(ZelhostServeTest, AChangeOfTheFileEngineOptionsPostsOneHostEvent) {
    const std::string& control = kControlService;
    Json::Value options;
    options["AutoFixFile"] = "1";
    options["BackupFile"] = "0";
    options["DeleteOnCleanFail"] = "0";
    options["EnableAllDocument"] = "0";
    options["ScanArchieve"] = "1";
    struct Case {
        const char* engineType;
        std::vector<std::string> events;
    } cases[] = {
        {"1", {"event 1 1 {\"root\":{\"event\":{\"value\":\"1\"}}}"}},
        {"0", {}},
        {"2", {}},
    };
    for (const Case& c : cases) {
        host_->events.clear();
        Json::Value engine;
        engine["EngineType"] = c.engineType;
        EXPECT_EQ(Code(Call(control, "SetFileEngineOption", engine, &options)), "0") << c.engineType;
        EXPECT_EQ(host_->events, c.events) << "engine type " << c.engineType;
    }
    EXPECT_EQ(host_->Finish(), 0u);
}

}  // namespace
}  // namespace zel::serve_test
