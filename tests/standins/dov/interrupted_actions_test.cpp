// The engine's process ends in the middle of an action (DOV_TERMINATE_AT, as a kill there
// would): the user's file is whole, and what the next start of the engine finds is
// finished so that nothing is lost and nothing is listed that is not so.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "engine_fixture.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::ReadAll;

class InterruptedActionTest : public EngineTest {
protected:
    // Runs the probe on the file with the engine set to end its process at the step;
    // answers the probe's exit code.
    DWORD ActInAnotherProcess(const std::wstring& file, bool quarantine, const wchar_t* terminateAt) {
        std::wstring commandLine = L"\"" + BesideTestExecutable(ACTION_PROBE_RELATIVE_PATH) + L"\" \"" +
                                   BesideTestExecutable(DOV_DLL_RELATIVE_PATH) + L"\" \"" + tree_.Path(L"data") +
                                   L"\" \"" + file + L"\" " + (quarantine ? L"1" : L"0");
        SetEnvironmentVariableW(L"DOV_TERMINATE_AT", terminateAt);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                            nullptr, nullptr, &startup, &process);
        SetEnvironmentVariableW(L"DOV_TERMINATE_AT", nullptr);
        if (!started) {
            ADD_FAILURE() << "the probe did not start: " << GetLastError();
            return ~0u;
        }
        UniqueHandle child(process.hProcess);
        UniqueHandle thread(process.hThread);
        EXPECT_EQ(WaitForSingleObject(child.get(), 60000), WAIT_OBJECT_0);  // a hang, not a speed
        DWORD code = ~0u;
        GetExitCodeProcess(child.get(), &code);
        return code;
    }

    std::string Index() { return ReadAll(tree_.Path(L"data\\Quarantine\\index.txt")); }
    // The quarantine folder's files other than the index.
    std::vector<std::wstring> ItemFiles() {
        std::vector<std::wstring> names = FileNamesIn(tree_.Path(L"data\\Quarantine"));
        names.erase(std::remove(names.begin(), names.end(), std::wstring(L"index.txt")), names.end());
        return names;
    }
    // The engine starts again on the test's data folder, and finishes what was left.
    void RestartEngine() {
        engine_kit::LoadedEngine restarted(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree_.Folder(L"data"));
        ASSERT_TRUE(restarted.Ready());
    }
};

constexpr int kEndedAtStep = 9;  // the engine's exit code at a termination point

// A clean writes the cleaned bytes beside the file and then puts them at its name in one
// rename: a process that ends at any step leaves the original or the cleaned file at the
// name, and the next start of the engine removes the copy it left (the next scan still
// finds an original that was not replaced).
TEST_F(InterruptedActionTest, ACleanCutAtAnyStepLeavesTheOriginalOrTheCleanedFile) {
    const std::string body(64 << 10, 'u');
    const std::string original = std::string(dov_test::kCleanableMarker) + "\r\n" + body;
    const struct {
        const wchar_t* step;
        bool replaced;
    } cases[] = {{L"clean.noted", false}, {L"clean.written", false}, {L"clean.replaced", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ended at " << c.step);
        const std::wstring folder = std::wstring(L"scan\\") + c.step;
        const std::wstring file = tree_.Write(folder + L"\\cleanable.txt", original);
        EXPECT_EQ(ActInAnotherProcess(file, false, c.step), static_cast<DWORD>(kEndedAtStep));
        EXPECT_TRUE(ReadAll(file) == (c.replaced ? body : original)) << "the name holds neither whole file";
        RestartEngine();
        EXPECT_EQ(FileNamesIn(tree_.Path(folder)), std::vector<std::wstring>{L"cleanable.txt"});
        EXPECT_TRUE(FileNamesIn(tree_.Path(L"data\\Cleans")).empty());
        EXPECT_TRUE(ReadAll(file) == (c.replaced ? body : original));
        const RecordedEvent* end = EndOf(Scan(tree_.Path(folder)), file);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->threatFlag != 0, !c.replaced);  // still a threat to clean when not replaced
    }
}

// The user removes the original after the process died with its cleaned copy whole beside
// it (deleted, or renamed away): the next start removes the copy and never puts it at the
// name the user emptied; a renamed original stays as the user left it.
TEST_F(InterruptedActionTest, ADeadRunsCopyNeverTakesTheNameOfAnOriginalItsUserRemoved) {
    const std::string original = std::string(dov_test::kCleanableMarker) + "\nthe rest of the file";
    const struct {
        const char* what;
        const wchar_t* renamedTo;  // null: deleted
    } cases[] = {{"deleted", nullptr}, {"renamed away", L"kept.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine_kit::RemoveTree(tree_.Path(L"scan"));
        const std::wstring file = tree_.Write(L"scan\\cleanable.txt", original);
        EXPECT_EQ(ActInAnotherProcess(file, false, L"clean.written"), static_cast<DWORD>(kEndedAtStep));
        if (c.renamedTo == nullptr) {
            ASSERT_TRUE(DeleteFileW(file.c_str()));
        } else {
            ASSERT_TRUE(MoveFileW(file.c_str(), tree_.Path(std::wstring(L"scan\\") + c.renamedTo).c_str()));
        }
        RestartEngine();
        EXPECT_FALSE(FileExists(file)) << "the cleaned copy took the name";
        const std::vector<std::wstring> left = FileNamesIn(tree_.Path(L"scan"));
        if (c.renamedTo == nullptr) {
            EXPECT_TRUE(left.empty());
        } else {
            EXPECT_EQ(left, std::vector<std::wstring>{c.renamedTo});
            EXPECT_EQ(ReadAll(tree_.Path(std::wstring(L"scan\\") + c.renamedTo)), original);
        }
        EXPECT_TRUE(FileNamesIn(tree_.Path(L"data\\Cleans")).empty());
    }
}

// After a kill once the original was deleted (the item listed, its note still there), a
// new file the user writes at that name is not the item's content: the next start keeps
// the item listed with its bytes, restorable. Cut before the deletion, the original at the
// name is the very content stored, and the item goes.
TEST_F(InterruptedActionTest, ARecoveryKeepsAnItemWhoseOriginalNameHoldsANewFile) {
    const std::string threat = dov_test::AntivirusTestString() + "\r\nthe user's old file";
    const struct {
        const wchar_t* step;
        bool newFileWritten;
        bool itemKept;
    } cases[] = {{L"quarantine.deleted", true, true}, {L"quarantine.listed", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ended at " << c.step);
        DeleteFileW(tree_.Path(L"data\\Quarantine\\index.txt").c_str());
        const std::wstring file = tree_.Write(std::wstring(L"scan\\") + c.step + L"\\taken.com", threat);
        EXPECT_EQ(ActInAnotherProcess(file, true, c.step), static_cast<DWORD>(kEndedAtStep));
        if (c.newFileWritten) tree_.Write(std::wstring(L"scan\\") + c.step + L"\\taken.com", "a new file");
        RestartEngine();
        const std::vector<std::wstring> items = ItemFiles();
        if (c.itemKept) {
            EXPECT_NE(Index().find("taken.com\t"), std::string::npos) << Index();
            ASSERT_EQ(items.size(), 1u);  // the bytes; the note is gone
            EXPECT_EQ(ReadAll(tree_.Path(L"data\\Quarantine\\" + items[0])), threat);
        } else {
            EXPECT_EQ(Index(), "");
            EXPECT_TRUE(items.empty());
            EXPECT_EQ(ReadAll(file), threat);
        }
        for (const std::wstring& name : items) DeleteFileW(tree_.Path(L"data\\Quarantine\\" + name).c_str());
    }
}

// Quarantining a file in use lists it "at-restart" before its deletion is scheduled. Cut
// between the two, the original stays where it is and nothing deletes it: the next start
// takes the item out. Cut after the scheduling, the item stays listed and kept, since the
// original goes at the restart.
TEST_F(InterruptedActionTest, AQuarantineAtRestartIsListedOnlyOnceTheDeletionIsScheduled) {
    const struct {
        const wchar_t* step;
        bool scheduled;
    } cases[] = {{L"quarantine.at-restart", false}, {L"quarantine.scheduled", true}};
    const std::string original = dov_test::AntivirusTestString() + "\r\nin use";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ended at " << c.step);
        DeleteFileW(tree_.Path(L"data\\Quarantine\\index.txt").c_str());
        const std::wstring file = tree_.Write(std::wstring(L"scan\\") + c.step + L"\\busy.com", original);
        {
            UniqueFileHandle inUse(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                               nullptr));
            ASSERT_TRUE(inUse);
            EXPECT_EQ(ActInAnotherProcess(file, true, c.step), static_cast<DWORD>(kEndedAtStep));
        }
        ASSERT_NE(Index().find("\tat-restart\r\n"), std::string::npos) << "listed as waiting for the restart";

        engine_kit::LoadedEngine restarted(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree_.Folder(L"data"));
        ASSERT_TRUE(restarted.Ready());
        EXPECT_EQ(ReadAll(file), original);
        const bool pending = PendingRenames().find(file + L"||") != std::wstring::npos;
        EXPECT_EQ(pending, c.scheduled);
        const std::string index = Index();
        const std::vector<std::wstring> items = ItemFiles();
        if (c.scheduled) {
            EXPECT_NE(index.find("\tat-restart\r\n"), std::string::npos) << index;
            ASSERT_EQ(items.size(), 1u);  // the bytes; the note is gone
            EXPECT_NE(items[0].find(L".qtn"), std::wstring::npos);
        } else {
            EXPECT_EQ(index, "");
            EXPECT_TRUE(items.empty());
        }
        for (const std::wstring& name : items) DeleteFileW(tree_.Path(L"data\\Quarantine\\" + name).c_str());
    }
}

}  // namespace
}  // namespace zel::test
