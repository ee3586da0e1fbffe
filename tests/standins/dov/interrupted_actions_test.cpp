// The engine's process ends in the middle of an action (DOV_TERMINATE_AT, as a kill there
// would): the user's file is whole, and what the next start of the engine finds is
// finished so that nothing is lost and nothing is listed that is not so.
#include <gtest/gtest.h>

#include <windows.h>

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
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        UniqueFindHandle search(FindFirstFileW(tree_.Path(L"data\\Quarantine\\*").c_str(), &found));
        if (!search) return names;
        do {
            const std::wstring name = found.cFileName;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name != L"index.txt") names.push_back(name);
        } while (FindNextFileW(search.get(), &found));
        return names;
    }
};

constexpr int kEndedAtStep = 9;  // the engine's exit code at a termination point

// A clean writes the cleaned bytes beside the file and then replaces it in one step: a
// process that ends in between leaves the original whole, and the next scan still finds it.
TEST_F(InterruptedActionTest, ACleanCutBeforeItsReplaceLeavesTheOriginalWhole) {
    const std::string original = std::string(dov_test::kCleanableMarker) + "\r\n" + std::string(64 << 10, 'u');
    const std::wstring file = tree_.Write(L"scan\\cleanable.txt", original);
    EXPECT_EQ(ActInAnotherProcess(file, false, L"clean.written"), static_cast<DWORD>(kEndedAtStep));
    EXPECT_TRUE(ReadAll(file) == original) << "the original is not whole";
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"));
    const RecordedEvent* end = EndOf(events, file);
    ASSERT_NE(end, nullptr);
    EXPECT_NE(end->threatFlag, 0u);  // still a threat to clean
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
