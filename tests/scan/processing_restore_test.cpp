// The whole road on the real pieces: a session scans a tree with the stand-in engine,
// its processing run quarantines the threat, the outcome and the event log say so, and
// the restore through the running service manager zelsvcmgr.exe and the restore tool
// qrecycle.exe brings the file back with its bytes.
#include "support/restore_test_kit.h"
#include "support/running_service_mgr.h"
#include "json/utf_buffers.h"
#include "processing_fixture.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::ReadAll;

TEST_F(ProcessingTest, ScanQuarantineOutcomeLogAndRestoreThroughTheManagerAndTheTool) {
    SetEngineSetting(Dov::kOptionQuarantineBeforeClean, L"1");
    const std::string bytes = dov_test::AntivirusTestString() + "\r\nthe rest of the file\r\n";
    const std::wstring file = tree_.Write(L"scan\\sub\\threat.com", bytes);
    tree_.Write(L"scan\\clean.txt", "hello");
    const ScanSessionHandle session = ScanFolder(L"scan");
    const unsigned long index = IndexOf(session, file);

    EXPECT_EQ(Process(session, 0, 0, {index}), 0);
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(OutcomeOf(session, index).Result, kStatusQuarantined);
    const std::vector<std::string> log = LogMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), kTextHandling);

    // The tool runs from a folder of the test's own, so its log is this test's.
    const std::wstring toolFolder = tree_.Folder(L"tool");
    ASSERT_TRUE(CopyFileW(BesideTestExecutable(QRECYCLE_RELATIVE_PATH).c_str(), (toolFolder + L"\\qrecycle.exe").c_str(),
                          FALSE));
    InstallKeyValue installKey;
    installKey.Set(toolFolder + L"\\");
    OwnTempFolder temp;
    RunningServiceMgr manager(BesideTestExecutable(ZEL_SVCMGR_RELATIVE_PATH),
                              L"zeltest-processing-" + std::to_wstring(GetCurrentProcessId()));
    ASSERT_TRUE(manager.WaitUntilServing());

    EXPECT_EQ(manager_.RestoreFilesList(session, {index}, nullptr), 0);
    const std::wstring toolLog = toolFolder + L"\\qrecycle.log";
    for (int i = 0; i < 6000 && ReadAll(toolLog).find("\tdone\t") == std::string::npos; ++i) Sleep(10);
    const std::string outcomes = ReadAll(toolLog);
    EXPECT_NE(outcomes.find(std::string("\trestored\t") + Utf16ToUtf8Buffer(file.c_str()).Text() + "\r\n"),
              std::string::npos)
        << outcomes;
    EXPECT_EQ(ReadAll(file), bytes);
    EXPECT_EQ(OutcomeOf(session, index).Result, kStatusRestored);
    EXPECT_TRUE(temp.Files().empty());  // the tool deleted the list it read
}

}  // namespace
}  // namespace zel::test
