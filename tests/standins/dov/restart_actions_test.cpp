// Threats in files that are in use: the engine schedules the action for the next restart.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::ReadAll;

class RestartActionTest : public EngineTest {
protected:
    // Scans, then opens the threat so that it can be read but not changed, and processes.
    RecordedEvent ProcessWhileInUse(const std::wstring& file,
                                    std::vector<std::pair<const wchar_t*, const wchar_t*>> options = {},
                                    DWORD share = FILE_SHARE_READ) {
        Dov::DovTask* task = NewTask();
        EXPECT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetPath, 1, file.c_str(), 0, 0), S_OK);
        RunToEnd(task);
        EXPECT_EQ(engine_.Tasks()->AddThreatToTask(task, EndOf(recorder_->Events(), file)->object.get()), S_OK);
        for (const auto& [key, value] : options) EXPECT_EQ(engine_.Tasks()->SetTaskOption(task, key, value), S_OK);
        UniqueFileHandle inUse(CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(inUse);
        RunToEnd(task);
        return OfType(recorder_->Events(), EventType::End).back();
    }
};

TEST_F(RestartActionTest, DeleteOfAFileInUseIsScheduled) {
    const std::wstring file = tree_.Write(L"scan\\busy.exe", dov_test::kDeleteOnlyMarker);
    const RecordedEvent end = ProcessWhileInUse(file);
    EXPECT_EQ(end.actionFlags, Dov::kActionAtRestart);
    EXPECT_EQ(end.processActionBits, Dov::kProcessDelete);
    EXPECT_TRUE(FileExists(file));
    EXPECT_NE(PendingRenames().find(file + L"||"), std::wstring::npos);  // renamed to nothing: deleted
}

TEST_F(RestartActionTest, CleanOfAFileInUseReplacesItAtRestart) {
    const std::wstring file = tree_.Write(L"scan\\busy.exe", std::string(dov_test::kCleanableMarker) + "\nbody");
    const RecordedEvent end = ProcessWhileInUse(file);
    EXPECT_EQ(end.actionFlags, Dov::kActionAtRestart);
    EXPECT_EQ(end.processActionBits, Dov::kProcessClean);
    EXPECT_EQ(ReadAll(file + L".dovclean"), "body");
    EXPECT_NE(PendingRenames().find(file + L".dovclean|!\\??\\" + file), std::wstring::npos);
    DeleteFileW((file + L".dovclean").c_str());
}

TEST_F(RestartActionTest, QuarantineOfAFileInUseStoresItAndDeletesAtRestart) {
    const std::wstring file = tree_.Write(L"scan\\busy.com", dov_test::AntivirusTestString());
    const RecordedEvent end = ProcessWhileInUse(file, {{Dov::kOptionQuarantineBeforeClean, L"1"}});
    EXPECT_EQ(end.actionFlags, Dov::kActionAtRestart);
    EXPECT_EQ(end.processActionBits, Dov::kProcessQuarantine);
    EXPECT_NE(ReadAll(tree_.Path(L"data\\Quarantine\\index.txt")).find("\tat-restart\r\n"), std::string::npos);
}

TEST_F(RestartActionTest, AFailedCleanIsFollowedByADeleteWhenAskedTo) {
    // Nobody else may read the file: no clean; the delete waits for the restart.
    const std::wstring file = tree_.Write(L"scan\\locked.exe", std::string(dov_test::kCleanableMarker) + "\nbody");
    const RecordedEvent end = ProcessWhileInUse(file, {{Dov::kOptionDeleteWhenCleanFails, L"1"}}, 0);
    EXPECT_EQ(end.actionFlags, Dov::kActionAtRestart);
    EXPECT_EQ(end.processActionBits, Dov::kProcessDelete);  // the failed clean is settled by the delete
    EXPECT_NE(PendingRenames().find(file + L"||"), std::wstring::npos);
}

}  // namespace
}  // namespace zel::test
