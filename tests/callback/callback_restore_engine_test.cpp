// The whole road of a restore on the real pieces: the stand-in engine dov.dll scans a
// tree and quarantines its threats, the session's callback has them restored through the
// running service manager zelsvcmgr.exe, which starts the restore tool qrecycle.exe,
// and the files come back with their bytes; the tool run alone on lists of its own, and
// never writing through a link put in a file's place.
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/running_service_mgr.h"
#include "callback/zel_scan_callback.h"
#include "dov_test_markers.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/test_tree.h"
#include "json/utf_buffers.h"
#include "support/restore_test_kit.h"
#include "support/test_link.h"
#include "support/unix_loop.h"
#include "support/wine_unix.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::ReadAll;

// Bounded wait for something another process does; generous for a loaded machine.
template <class Condition>
bool WaitFor(Condition done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        Sleep(10);
    }
    return done();
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string U8(const std::wstring& text) { return Utf16ToUtf8Buffer(text.c_str()).Text(); }

std::string Ansi(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

class RestoreEngineTest : public ::testing::Test {
protected:
    RestoreEngineTest()
        : tree_(L"restore-engine-" + std::to_wstring(GetCurrentProcessId())),
          engine_(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree_.Folder(L"data")) {}

    void SetUp() override {
        ASSERT_TRUE(engine_.Ready());
        ASSERT_EQ(ZelScanCallbackEx::CreateInstance(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(scan_.put())), 0);
        ASSERT_EQ(scan_->QueryInterface(Dov::IID_IDovNetDetectCallBack, reinterpret_cast<void**>(net_.put())), 0);
        ASSERT_EQ(scan_->QueryInterface(IID_IZelScanQueryEx, reinterpret_cast<void**>(query_.put())), 0);
        // The tool runs from a folder of this test's own, so its log is this test's.
        toolFolder_ = tree_.Folder(L"tool");
        ASSERT_TRUE(CopyFileW(BesideTestExecutable(QRECYCLE_RELATIVE_PATH).c_str(), ToolPath().c_str(), FALSE));
    }
    void TearDown() override {
        if (task_) {
            EXPECT_EQ(engine_.Tasks()->CloseTask(task_), S_OK);
        }
    }

    std::wstring ToolPath() const { return toolFolder_ + L"\\qrecycle.exe"; }
    std::string ToolLog() const { return ReadAll(toolFolder_ + L"\\qrecycle.log"); }

    // Scans the tree's "scan" folder with auto-clean off, then has the engine quarantine
    // every threat it listed, as a processing run does.
    void ScanAndQuarantine() {
        Dov::EngineTaskParams params{};
        params.size = sizeof params;
        ASSERT_EQ(engine_.Tasks()->CreateTask(&task_, 0, &params), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetCallbacks(task_, scan_.get(), net_.get(), 0), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task_, Dov::kOptionAutoClean, L"0"), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task_, Dov::kOptionQuarantineBeforeClean, L"1"), S_OK);
        ASSERT_EQ(engine_.Tasks()->AppendTarget(task_, Dov::kTargetFolder, 1, tree_.Folder(L"scan").c_str(), 0, 0),
                  S_OK);
        query_->SetAutoClean(0);
        RunTask();

        query_->SetScanningPhase(0);
        uint32_t listed = 0;
        query_->GetThreatCount(&listed);
        for (uint32_t i = 0; i < listed; ++i) {
            Dov::IDovScanObject* threat = nullptr;
            ASSERT_EQ(query_->GetThreat(i, &threat), 0);
            EXPECT_EQ(engine_.Tasks()->AddThreatToTask(task_, threat), S_OK);
            threat->Release();
        }
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task_, Dov::kOptionAutoClean, L"1"), S_OK);
        RunTask();
    }

    void RunTask() {
        ASSERT_EQ(engine_.Tasks()->StartTask(task_, 0, 1), S_OK);
        ASSERT_EQ(engine_.Tasks()->WaitTask(task_, 60000, 0), S_OK);
    }

    // The index of the listed threat of that path.
    uint32_t ThreatIndexOf(const std::wstring& path) {
        FileVirusThreatInfoArray list;
        EXPECT_EQ(query_->QueryFilevirusThreats(0, 0xFFFFFFFF, &list), 0);
        for (const FileVirusThreatInfo& entry : list) {
            if (CompareStringOrdinal(entry.FileFullPath.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
                return static_cast<uint32_t>(entry.FoundThreatIndex);
        }
        ADD_FAILURE() << "not listed";
        return 0xFFFFFFFF;
    }

    ProcessStatusCode OutcomeOf(uint32_t index) {
        ThreatProcessResultArray outcomes;
        EXPECT_EQ(query_->QueryThreatProcessResult({index}, &outcomes), 0);
        return outcomes.empty() ? kStatusNone : outcomes[0].Result;
    }

    std::string QuarantineIndex() { return ReadAll(tree_.Path(L"data\\Quarantine\\index.txt")); }

    // Runs the tool with the arguments (after its quoted path) and answers its exit code.
    DWORD RunTool(const std::wstring& arguments) {
        std::wstring commandLine = L"\"" + ToolPath() + L"\"" + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &process)) {
            ADD_FAILURE() << "the tool did not start: " << GetLastError();
            return 0xFFFFFFFF;
        }
        UniqueHandle tool(process.hProcess);
        CloseHandle(process.hThread);
        EXPECT_EQ(WaitForSingleObject(tool.get(), 60000), WAIT_OBJECT_0);
        DWORD exitCode = 0xFFFFFFFF;
        GetExitCodeProcess(tool.get(), &exitCode);
        return exitCode;
    }

    // Where RunToolOn writes the list.
    std::wstring ToolListPath() const { return temp_.Path() + L"\\list.txt"; }
    // The same on a list of these names (ANSI, CR LF after each).
    DWORD RunToolOn(const std::vector<std::wstring>& names) {
        const std::wstring list = ToolListPath();
        std::string text;
        for (const std::wstring& name : names) text += Ansi(name) + "\r\n";
        {
            UniqueFileHandle file(CreateFileW(list.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            DWORD written = 0;
            EXPECT_TRUE(WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
        }
        return RunTool(L" -restorelist \"" + list + L"\"");
    }

    engine_kit::TestTree tree_;
    engine_kit::LoadedEngine engine_;  // sets this process's DOV_DATA_DIR, which the tool inherits
    OwnTempFolder temp_;
    InstallKeyValue installKey_;
    std::wstring toolFolder_;
    ComRef<Dov::IDovScanCallBack> scan_;
    ComRef<Dov::IDovNetDetectCallBack> net_;
    ComRef<IZelScanQueryEx> query_;
    Dov::DovTask* task_ = nullptr;
};

TEST_F(RestoreEngineTest, AQuarantinedFileComesBackThroughTheManagerAndTheTool) {
    const std::string eicar = dov_test::AntivirusTestString();
    const std::wstring kept = tree_.Write(L"scan\\kept.com", eicar);
    const std::string otherBytes = std::string(dov_test::kDeleteOnlyMarker) + "\r\nsecond line\r\n";
    const std::wstring restored = tree_.Write(L"scan\\sub\\restored.bin", otherBytes);
    ScanAndQuarantine();
    ASSERT_FALSE(FileExists(kept));
    ASSERT_FALSE(FileExists(restored));
    const uint32_t index = ThreatIndexOf(restored);
    EXPECT_EQ(OutcomeOf(index), kStatusQuarantined);
    ASSERT_NE(QuarantineIndex().find("restored.bin"), std::string::npos);

    RunningServiceMgr manager(BesideTestExecutable(ZEL_SVCMGR_RELATIVE_PATH),
                              L"zeltest-restore-" + std::to_wstring(GetCurrentProcessId()));
    ASSERT_TRUE(manager.WaitUntilServing());
    installKey_.Set(toolFolder_ + L"\\");
    ASSERT_EQ(query_->RestoreFiles({index}, nullptr), 0);

    ASSERT_TRUE(WaitFor([&] { return CountOf(ToolLog(), "\tdone\t") == 1; })) << ToolLog();
    EXPECT_EQ(ReadAll(restored), otherBytes);
    EXPECT_FALSE(FileExists(kept));  // not asked for
    const std::string log = ToolLog();
    EXPECT_NE(log.find("\trestored\t" + U8(restored) + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(QuarantineIndex().find("restored.bin"), std::string::npos);
    EXPECT_NE(QuarantineIndex().find("kept.com"), std::string::npos);
    EXPECT_TRUE(temp_.Files().empty());  // the tool deleted the list it read
    EXPECT_EQ(OutcomeOf(index), kStatusRestored);
}

TEST_F(RestoreEngineTest, TheToolPutsBackWhatItCanAndLogsEveryEntry) {
    const std::string eicar = dov_test::AntivirusTestString();
    const std::wstring first = tree_.Write(L"scan\\first.com", eicar);
    const std::wstring second = tree_.Write(L"scan\\second.com", eicar + "\r\nmore");
    ScanAndQuarantine();
    ASSERT_FALSE(FileExists(first));
    ASSERT_FALSE(FileExists(second));
    tree_.Write(L"scan\\second.com", "a new file in its place");
    const std::wstring unknown = tree_.Path(L"scan\\never-quarantined.com");

    const DWORD exitCode = RunToolOn({first, unknown, L"", second});  // an empty entry among them
    EXPECT_EQ(exitCode, 1u);  // not every entry was restored

    EXPECT_EQ(ReadAll(first), eicar);
    EXPECT_EQ(ReadAll(second), "a new file in its place");  // never overwritten
    EXPECT_FALSE(FileExists(unknown));
    EXPECT_FALSE(FileExists(ToolListPath()));
    const std::string log = ToolLog();
    const size_t restoredAt = log.find("\trestored\t" + U8(first) + "\r\n");
    const size_t unknownAt = log.find("\tnot-in-quarantine\t" + U8(unknown) + "\r\n");
    const size_t takenAt = log.find("\tplace-taken\t" + U8(second) + "\r\n");
    const size_t doneAt = log.find("\tdone\t");
    EXPECT_NE(restoredAt, std::string::npos) << log;
    EXPECT_NE(unknownAt, std::string::npos) << log;
    EXPECT_NE(takenAt, std::string::npos) << log;
    EXPECT_TRUE(restoredAt < unknownAt && unknownAt < takenAt && takenAt < doneAt) << log;
    EXPECT_EQ(CountOf(log, "\r\n"), 4u) << log;  // the empty entry is no entry
    EXPECT_EQ(QuarantineIndex().find("first.com"), std::string::npos);
    EXPECT_NE(QuarantineIndex().find("second.com"), std::string::npos);  // still there to restore
}

TEST_F(RestoreEngineTest, TheToolRefusesABadCommandLine) {
    for (const std::wstring arguments : {L"", L" -restorelist", L" -other x", L" -restorelist a b"}) {
        EXPECT_EQ(RunTool(arguments), 2u) << arguments.c_str();
    }
    EXPECT_TRUE(ToolLog().empty());
}


// The names directly in the folder; 0 when it does not exist.
size_t EntriesIn(const std::wstring& folder) {
    size_t count = 0;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!find) return 0;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") ++count;
    } while (FindNextFileW(find.get(), &data));
    return count;
}

// The tool runs elevated: a link put where a quarantined file came from (in place of its
// folder, of a folder further up, or at its own name) must not carry its bytes elsewhere.
// Such an item is refused as "link" and stays stored; once the link is gone it comes back.
TEST_F(RestoreEngineTest, TheToolWritesOnlyIntoRealFoldersNeverThroughALink) {
    const struct {
        const char* what;
        const wchar_t* file;     // under "scan"
        const wchar_t* removed;  // the folder under "scan" taken away after the quarantine
        const wchar_t* linkAt;   // under "scan": a link to a folder of "elsewhere"
        bool fileThere;          // a new file at the name
        const char* outcome;
    } cases[] = {
        {"a link in place of the folder", L"linked\\linked.com", L"linked", L"linked", false, "link"},
        {"a link in place of a folder further up", L"up\\mid\\own\\up.com", L"up", L"up", false, "link"},
        {"a link at the file's own name", L"named\\named.com", nullptr, L"named\\named.com", false, "link"},
        {"a file of the name", L"taken\\taken.com", nullptr, nullptr, true, "place-taken"},
        {"a missing folder chain", L"gone\\a\\b\\gone.com", L"gone", nullptr, false, "restored"},
    };
    const std::string eicar = dov_test::AntivirusTestString();
    std::vector<std::wstring> paths;
    for (const auto& c : cases) paths.push_back(tree_.Write(std::wstring(L"scan\\") + c.file, eicar + "\r\n" + c.what));
    ScanAndQuarantine();
    std::vector<std::unique_ptr<TestLink>> links;
    std::vector<std::wstring> targets;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        ASSERT_FALSE(FileExists(paths[i])) << c.what;
        if (c.removed) engine_kit::RemoveTree(tree_.Path(std::wstring(L"scan\\") + c.removed));
        const std::wstring elsewhere = L"elsewhere\\" + std::to_wstring(i);
        targets.push_back(tree_.Folder(elsewhere));
        if (c.linkAt) {
            links.push_back(std::make_unique<TestLink>(tree_.Path(std::wstring(L"scan\\") + c.linkAt), targets[i]));
            if (!links.back()->Made()) GTEST_SKIP() << "this machine makes no link: " << links.back()->Why();
        }
        if (c.fileThere) tree_.Write(std::wstring(L"scan\\") + c.file, "a new file in its place");
    }

    EXPECT_EQ(RunToolOn(paths), 1u);
    const std::string log = ToolLog();
    std::vector<std::wstring> refused;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::string name = U8(paths[i].substr(paths[i].rfind(L'\\') + 1));
        EXPECT_NE(log.find(std::string("\t") + c.outcome + "\t" + U8(paths[i]) + "\r\n"), std::string::npos)
            << c.what << "\n" << log;
        EXPECT_EQ(EntriesIn(targets[i]), 0u) << c.what;  // nothing written where a link leads
        if (std::string(c.outcome) == "restored") {
            EXPECT_EQ(ReadAll(paths[i]), eicar + "\r\n" + c.what) << c.what;
            EXPECT_EQ(QuarantineIndex().find(name), std::string::npos) << c.what;
            continue;
        }
        EXPECT_NE(QuarantineIndex().find(name), std::string::npos) << c.what;  // still stored
        if (c.fileThere) {
            EXPECT_EQ(ReadAll(paths[i]), "a new file in its place") << c.what;
        }
        if (c.linkAt) refused.push_back(paths[i]);
    }

    // With the links gone, every refused item is still there to restore, and comes back whole.
    links.clear();
    EXPECT_EQ(RunToolOn(refused), 0u) << ToolLog();
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].linkAt) continue;
        EXPECT_EQ(ReadAll(paths[i]), eicar + "\r\n" + cases[i].what) << cases[i].what;
        EXPECT_EQ(EntriesIn(targets[i]), 0u) << cases[i].what;
    }
}

// A link at the file's own name that leads to a file or to nothing: nothing is written,
// and the tool names what it met ("link"), not a file of the name; the item stays stored.
TEST_F(RestoreEngineTest, TheToolNamesALinkAtTheFilesOwnNameWhereverItLeads) {
    const std::string eicar = dov_test::AntivirusTestString();
    const std::wstring toFile = tree_.Write(L"scan\\to-file\\named.com", eicar + "\r\nto a file");
    const std::wstring toNothing = tree_.Write(L"scan\\to-nothing\\named.com", eicar + "\r\nto nothing");
    ScanAndQuarantine();
    const std::wstring target = tree_.Write(L"elsewhere\\target.txt", "the link's target");
    TestFileLink fileLink(toFile, target, tree_.Path(L"mark-file"));
    TestFileLink nowhere(toNothing, tree_.Path(L"elsewhere\\no-such-file"), tree_.Path(L"mark-nothing"));
    if (!fileLink.Made() || !nowhere.Made()) GTEST_SKIP() << "this machine makes no link to a file";

    EXPECT_EQ(RunToolOn({toFile, toNothing}), 1u);
    const std::string log = ToolLog();
    EXPECT_NE(log.find("\tlink\t" + U8(toFile) + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tlink\t" + U8(toNothing) + "\r\n"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(target), "the link's target");
    EXPECT_EQ(EntriesIn(tree_.Path(L"elsewhere")), 1u);  // nothing made where the dangling link leads
    EXPECT_EQ(CountOf(QuarantineIndex(), "named.com\t"), 2u) << QuarantineIndex();
}

// The bytes leave the quarantine only once the index no longer lists them: when the
// index cannot be rewritten, the file is restored and its item keeps its bytes.
TEST_F(RestoreEngineTest, AnItemTheIndexStillListsKeepsItsBytes) {
    const std::string bytes = dov_test::AntivirusTestString() + "\r\nkept";
    const std::wstring file = tree_.Write(L"scan\\kept.com", bytes);
    ScanAndQuarantine();
    const std::string index = QuarantineIndex();
    const size_t idEnd = index.find('\t');
    ASSERT_NE(idEnd, std::string::npos) << index;
    const std::wstring item = tree_.Path(L"data\\Quarantine\\" + std::wstring(index.begin(), index.begin() + idEnd) +
                                         L".qtn");
    ASSERT_EQ(ReadAll(item), bytes);
    {
        // Open, the index cannot be replaced by its rewritten copy.
        UniqueFileHandle held(CreateFileW(tree_.Path(L"data\\Quarantine\\index.txt").c_str(), GENERIC_READ,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(RunToolOn({file}), 0u) << ToolLog();
    }
    EXPECT_EQ(ReadAll(file), bytes);
    EXPECT_EQ(QuarantineIndex(), index);  // still listed "stored"
    EXPECT_EQ(ReadAll(item), bytes);      // so its bytes are still there
}

// Paths the scan may have recorded: a folder beyond MAX_PATH characters (refused as a
// link when the tool could not name it), and "." and ".." in the path, resolved as the
// system resolves them; a ".." above the root names no place and fails.
TEST_F(RestoreEngineTest, TheToolRestoresLongPathsAndResolvesDotNames) {
    const std::wstring longFolder = L"scan\\" + std::wstring(120, L'a') + L"\\" + std::wstring(120, L'b') + L"\\" +
                                    std::wstring(120, L'c');
    const std::wstring scan = tree_.Folder(L"scan");
    const struct {
        std::wstring listed;  // the item's original path
        std::wstring restoredAt;
        const char* outcome;
    } cases[] = {
        {tree_.Path(longFolder + L"\\long.com"), tree_.Path(longFolder + L"\\long.com"), "restored"},
        {scan + L"\\sub\\..\\.\\dotted.com", scan + L"\\dotted.com", "restored"},
        {L"C:\\..\\above.com", L"", "failed"},
    };
    std::string index;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::wstring id = L"ITEM" + std::to_wstring(i);
        tree_.Write(L"data\\Quarantine\\" + id + L".qtn", "bytes of item " + std::to_string(i));
        index += U8(id) + "\t" + U8(cases[i].listed) + "\tDov.Test\t2026-12-17 01:00:00\tstored\r\n";
    }
    tree_.Write(L"data\\Quarantine\\index.txt", index);
    std::vector<std::wstring> listed;
    for (const auto& c : cases) listed.push_back(c.listed);
    RunToolOn(listed);
    const std::string log = ToolLog();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(U8(cases[i].listed));
        EXPECT_NE(log.find(std::string("\t") + cases[i].outcome + "\t" + U8(cases[i].listed) + "\r\n"),
                  std::string::npos)
            << log;
        if (!cases[i].restoredAt.empty()) {
            EXPECT_EQ(ReadAll(cases[i].restoredAt), "bytes of item " + std::to_string(i));
        }
    }
}

// Under Wine (a UnixLoop): a Unix program swaps two names in a loop, each swap one atomic
// step (renameat2 with RENAME_EXCHANGE), so that the name is at every moment the real
// folder or the link; once stopped it leaves both as they were and counts the swaps.
constexpr char kNameSwapScript[] =
    "import ctypes, os, sys\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "a, b, started, stop, done = [x.encode() for x in sys.argv[1:6]]\n"
    "swap = lambda: libc.renameat2(-100, a, -100, b, 2) == 0\n"
    "open(started, 'w').close()\n"
    "swaps = 0\n"
    "while not os.path.exists(stop):\n"
    "    swaps += swap()\n"
    "while swaps % 2:\n"
    "    swaps += swap()\n"
    "with open(done + b'.part', 'w') as f: f.write(str(swaps))\n"
    "os.rename(done + b'.part', done)\n";

// The tool restores while a loop swaps a folder of the files' path with a link to a
// watched folder: the files' own folder, or the one above it. Each file of the list is
// one try; whatever the moment, its bytes land in the real folder or it is refused
// ("link") and stays stored, never written through the link.
TEST_F(RestoreEngineTest, ASwapOfAFolderWithALinkDuringTheRestoreNeverRedirectsIt) {
    const struct {
        const char* where;
        const wchar_t* below;         // the files' folder below the swapped one ("" for itself)
        const wchar_t* watchedBelow;  // what the watched folder holds, so a path through it goes on
        int tries;
    } cases[] = {
        {"the file's own folder", L"", L"", 90},
        {"one level up", L"\\sub", L"\\sub", 45},
    };
    const std::string eicar = dov_test::AntivirusTestString();
    std::vector<std::vector<std::wstring>> paths(std::size(cases));
    for (size_t c = 0; c < std::size(cases); ++c) {
        for (int i = 0; i < cases[c].tries; ++i) {
            const std::wstring relative =
                L"scan\\" + std::to_wstring(c) + L"\\dir" + cases[c].below + L"\\f" + std::to_wstring(i) + L".bin";
            paths[c].push_back(tree_.Write(relative, eicar + "\r\n" + U8(relative)));
        }
    }
    ScanAndQuarantine();
    const std::wstring script = tree_.Write(L"swap.py", kNameSwapScript);

    for (size_t c = 0; c < std::size(cases); ++c) {
        const auto& swapCase = cases[c];
        const std::wstring watched = tree_.Folder(L"watched\\" + std::to_wstring(c));
        tree_.Folder(L"watched\\" + std::to_wstring(c) + swapCase.watchedBelow);
        const std::wstring real = tree_.Path(L"scan\\" + std::to_wstring(c) + L"\\dir");
        TestLink link(real + L".link", watched);
        if (!link.Made()) GTEST_SKIP() << "this machine makes no link: " << link.Why();
        long swaps = 0;
        {
            UnixLoop loop(script, {real, real + L".link"}, tree_.Path(L"signal-" + std::to_wstring(c)));
            if (!loop.Running()) GTEST_SKIP() << "no Unix swap loop here (not under Wine)";
            RunToolOn(paths[c]);
            swaps = loop.Stop();
            ASSERT_GE(swaps, 0) << "the swap loop did not end";
        }
        const std::string log = ToolLog();
        int restored = 0;
        int refused = 0;
        for (int i = 0; i < swapCase.tries; ++i) {
            const std::wstring& path = paths[c][i];
            if (log.find("\trestored\t" + U8(path) + "\r\n") != std::string::npos) {
                ++restored;
                EXPECT_EQ(ReadAll(path), eicar + "\r\n" + U8(path.substr(tree_.Root().size() + 1)))
                    << swapCase.where << ", try " << i;
                continue;
            }
            EXPECT_NE(log.find("\tlink\t" + U8(path) + "\r\n"), std::string::npos)
                << swapCase.where << ", try " << i << "\n" << log;
            ++refused;
            EXPECT_FALSE(FileExists(path));
            EXPECT_NE(QuarantineIndex().find(U8(path)), std::string::npos) << "refused and still stored";
        }
        const size_t redirected = EntriesIn(watched + swapCase.watchedBelow);
        std::printf("swap at %s: %d tries (%ld swaps), %d restored, %d refused as a link, %zu through the link\n",
                    swapCase.where, swapCase.tries, swaps, restored, refused, redirected);
        EXPECT_EQ(redirected, 0u) << swapCase.where << ": written through the link";
    }
}

}  // namespace
}  // namespace zel::test
