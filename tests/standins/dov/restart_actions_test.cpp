// Threats in files that are in use: the engine schedules the action for the next restart.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::ReadAll;

class RestartActionTest : public EngineTest {
protected:
    using Options = std::vector<std::pair<const wchar_t*, const wchar_t*>>;

    // Scans, then opens the threat so that it can be read but not changed, and processes.
    RecordedEvent ProcessWhileInUse(const std::wstring& file, const Options& options = {},
                                    DWORD share = FILE_SHARE_READ) {
        return ScanAndProcess(file, options, [&] {
            UniqueFileHandle inUse(CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
            EXPECT_TRUE(inUse);
            return inUse;
        });
    }
    // A later run, the file no longer in use.
    RecordedEvent ProcessNow(const std::wstring& file, const Options& options = {}) {
        return ScanAndProcess(file, options, [] { return UniqueFileHandle(); });
    }

private:
    template <class Hold>
    RecordedEvent ScanAndProcess(const std::wstring& file, const Options& options, Hold hold) {
        recorder_ = RecordingCallback::Make();  // this run's events only
        Dov::DovTask* task = NewTask();
        EXPECT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetPath, 1, file.c_str(), 0, 0), S_OK);
        RunToEnd(task);
        EXPECT_EQ(engine_.Tasks()->AddThreatToTask(task, EndOf(recorder_->Events(), file)->object.get()), S_OK);
        for (const auto& [key, value] : options) EXPECT_EQ(engine_.Tasks()->SetTaskOption(task, key, value), S_OK);
        const UniqueFileHandle held = hold();
        RunToEnd(task);
        EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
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

// A later action on the file takes back what an earlier run scheduled for the restart:
// the stale replacement would otherwise put old content over later changes, and the
// stale deletion would delete a new file at that name. A quarantine item that waited for
// the deletion is a plain stored item again.
TEST_F(RestartActionTest, ALaterActionSupersedesWhatWasScheduledForTheRestart) {
    const struct {
        const char* what;
        std::string content;
        bool quarantine;
        bool cleaned;  // else removed
    } cases[] = {
        {"clean", std::string(dov_test::kCleanableMarker) + "\nbody", false, true},
        {"delete", dov_test::kDeleteOnlyMarker, false, false},
        {"quarantine", dov_test::AntivirusTestString(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring file = tree_.Write(L"scan\\" + std::wstring(c.what, c.what + std::strlen(c.what)) + L".exe",
                                              c.content);
        const Options options = {{Dov::kOptionQuarantineBeforeClean, c.quarantine ? L"1" : L"0"}};
        for (int run = 0; run < 2; ++run) {  // two runs while in use schedule it once
            ASSERT_EQ(ProcessWhileInUse(file, options).actionFlags, Dov::kActionAtRestart);
        }
        EXPECT_NE(PendingRenames().find(file), std::wstring::npos);
        const RecordedEvent now = ProcessNow(file, options);
        EXPECT_EQ(now.actionFlags, c.cleaned ? Dov::kActionCleaned : Dov::kActionDeleted);
        EXPECT_EQ(PendingRenames().find(file), std::wstring::npos) << "still scheduled";
        EXPECT_FALSE(FileExists(file + L".dovclean"));
        EXPECT_EQ(FileExists(file), c.cleaned);
        if (c.cleaned) {
            EXPECT_EQ(ReadAll(file), "body");
        }
        if (c.quarantine) {
            const std::string index = ReadAll(tree_.Path(L"data\\Quarantine\\index.txt"));
            EXPECT_EQ(index.find("\tat-restart\r\n"), std::string::npos) << index;
            size_t stored = 0;
            for (size_t at = 0; (at = index.find("\tstored\r\n", at)) != std::string::npos; ++at) ++stored;
            EXPECT_EQ(stored, 3u) << index;  // each run's copy, restorable
        }
    }
}

// A file named as the engine names a replacement for the restart, which the engine did not
// put there (a user's own): no action on the file beside it takes it away or writes over it.
TEST_F(RestartActionTest, AFileNamedAsAReplacementThatTheEngineDidNotScheduleIsKept) {
    const std::string cleanable = std::string(dov_test::kCleanableMarker) + "\nbody";
    const struct {
        const char* what;
        std::string content;
        bool inUse;
        DWORD actionFlags;
    } cases[] = {
        {"delete", dov_test::kDeleteOnlyMarker, false, Dov::kActionDeleted},
        {"clean", cleanable, false, Dov::kActionCleaned},
        {"clean at restart", cleanable, true, 0},  // its replacement has no free name: not cleaned
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring file = tree_.Write(L"scan\\" + std::wstring(c.what, c.what + std::strlen(c.what)) + L".exe",
                                              c.content);
        const std::wstring usersOwn = tree_.Write(L"scan\\" + std::wstring(c.what, c.what + std::strlen(c.what)) +
                                                      L".exe.dovclean",
                                                  "the user's own file");
        const RecordedEvent end = c.inUse ? ProcessWhileInUse(file) : ProcessNow(file);
        EXPECT_EQ(end.actionFlags, c.actionFlags);
        EXPECT_EQ(ReadAll(usersOwn), "the user's own file");
        EXPECT_EQ(PendingRenames().find(file), std::wstring::npos) << "scheduled";
        if (c.inUse) {
            EXPECT_EQ(ReadAll(file), c.content);
        }
    }
}

}  // namespace
}  // namespace zel::test
