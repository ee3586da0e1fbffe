// Acting on the threats a scan found: threats handed back to the task are cleaned,
// deleted or quarantined by its next start, and reported again with their outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "engine_fixture.h"
#include "support/engine_kit/fake_scan_object.h"
#include "support/test_link.h"
#include "support/unix_loop.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::MakeZip;
using engine_kit::ReadAll;

class ProcessingTest : public EngineTest {
protected:
    // Scans the folder with auto clean off and hands every threat back to the task.
    Dov::DovTask* ScanAndQueueThreats(bool cloud = false, const wchar_t* folder = L"scan") {
        Dov::DovTask* task = NewTask(cloud);
        EXPECT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(folder).c_str(), 0, 0), S_OK);
        RunToEnd(task);
        for (const RecordedEvent& e : recorder_->Events()) {
            const bool fileEnd = e.type == EventType::End && e.kind == Dov::kObjectKindFile;
            if ((fileEnd || e.type == EventType::NetResults) && e.threatFlag != 0) {
                EXPECT_EQ(engine_.Tasks()->AddThreatToTask(task, e.object.get()), S_OK);
            }
        }
        scanned_ = recorder_->Count();
        return task;
    }
    // The events of the processing run.
    std::vector<RecordedEvent> Process(Dov::DovTask* task, DWORD wait = 20000) {
        RunToEnd(task, wait);
        std::vector<RecordedEvent> all = recorder_->Events();
        return std::vector<RecordedEvent>(all.begin() + static_cast<std::ptrdiff_t>(scanned_), all.end());
    }
    std::string QuarantineIndex() { return ReadAll(tree_.Path(L"data\\Quarantine\\index.txt")); }

    size_t scanned_ = 0;
};

struct ActionCase {
    const char* label;
    std::string content;
    bool quarantine;
    bool fileStays;
    std::string contentAfter;  // when the file stays
    DWORD actionFlags;
    DWORD processBits;
    bool inQuarantine;
};
void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.label; }

class ActionTest : public ProcessingTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ActionTest, TheActionChangesTheFileSystemAsItsWordsSay) {
    const ActionCase& c = GetParam();
    const std::wstring file = tree_.Write(L"scan\\threat.exe", c.content);
    Dov::DovTask* task = ScanAndQueueThreats();
    if (c.quarantine) {
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionQuarantineBeforeClean, L"1"), S_OK);
    }
    const std::vector<RecordedEvent> events = Process(task);

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EventType::Begin);
    EXPECT_EQ(events[1].type, EventType::End);
    EXPECT_EQ(events[1].name, file);
    EXPECT_EQ(events[1].actionFlags, c.actionFlags);
    EXPECT_EQ(events[1].processActionBits, c.processBits);
    EXPECT_EQ(FileExists(file), c.fileStays);
    if (c.fileStays) {
        EXPECT_EQ(ReadAll(file), c.contentAfter);
    }
    const std::string index = QuarantineIndex();
    EXPECT_EQ(index.find("threat.exe") != std::string::npos, c.inQuarantine) << index;
    if (c.inQuarantine) {
        EXPECT_NE(index.find("\tstored\r\n"), std::string::npos);
    }
}

const std::string kCleanable = std::string(dov_test::kCleanableMarker) + "\r\nthe program";
INSTANTIATE_TEST_SUITE_P(
    Actions, ActionTest,
    ::testing::Values(
        ActionCase{"CleanKeepsTheRestOfTheFile", kCleanable, false, true, "the program", Dov::kActionCleaned,
                   Dov::kProcessClean, false},
        ActionCase{"CleanWithBackupKeepsACopy", kCleanable, true, true, "the program", Dov::kActionCleaned,
                   Dov::kProcessClean, true},
        ActionCase{"DeleteOnlyIsDeleted", dov_test::kDeleteOnlyMarker, false, false, "", Dov::kActionDeleted,
                   Dov::kProcessDelete, false},
        ActionCase{"TestFileIsDeleted", dov_test::AntivirusTestString(), false, false, "", Dov::kActionDeleted,
                   Dov::kProcessDelete, false},
        ActionCase{"QuarantineMovesTheFileIntoTheStore", dov_test::AntivirusTestString(), true, false, "",
                   Dov::kActionDeleted, Dov::kProcessQuarantine, true},
        ActionCase{"TrustCheckThreatIsDeleted", dov_test::kTrustCheckThreatMarker, false, false, "",
                   Dov::kActionDeleted, Dov::kProcessDelete, false}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.label); });

TEST_F(ProcessingTest, QuarantinedFilesKeepTheirBytesAndOriginalPath) {
    const std::wstring file = tree_.Write(L"scan\\keep me.com", dov_test::AntivirusTestString());
    Dov::DovTask* task = ScanAndQueueThreats();
    ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionQuarantineBeforeClean, L"1"), S_OK);
    Process(task);
    const std::string index = QuarantineIndex();
    const size_t tab = index.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::string id = index.substr(0, tab);
    const std::string original(file.begin(), file.end());
    EXPECT_EQ(index.substr(tab + 1, original.size()), original);
    EXPECT_NE(index.find("EICAR-Test-File"), std::string::npos);
    const std::wstring stored = tree_.Path(L"data\\Quarantine\\") + std::wstring(id.begin(), id.end()) + L".qtn";
    EXPECT_EQ(ReadAll(stored), dov_test::AntivirusTestString());
}

TEST_F(ProcessingTest, AnInfectedArchiveGoesWholeAndItsMembersShareTheOutcome) {
    const std::wstring zip = tree_.Write(
        L"scan\\pack.zip", MakeZip({{"ok.txt", "fine"}, {"bad.com", dov_test::AntivirusTestString()}}));
    Dov::DovTask* task = ScanAndQueueThreats();
    const std::vector<RecordedEvent> events = Process(task);
    EXPECT_FALSE(FileExists(zip));
    ASSERT_EQ(events.size(), 4u);  // the archive and its infected member only
    EXPECT_EQ(events[0].name, zip);
    EXPECT_EQ(events[2].type, EventType::End);
    EXPECT_EQ(events[2].name, zip + L"\\<bad.com>");
    EXPECT_EQ(events[2].actionFlags, Dov::kActionDeleted);
    EXPECT_EQ(events[2].processActionBits, Dov::kProcessDelete);
    EXPECT_EQ(events[3].name, zip);
    EXPECT_EQ(events[3].actionFlags, Dov::kActionDeleted);
}

TEST_F(ProcessingTest, AThreatInAnArchiveInsideTheArchiveHasTheOutermostGoWhole) {
    const std::wstring zip = tree_.Write(
        L"scan\\pack.zip", MakeZip({{"ok.txt", "fine"}, {"in.zip", MakeZip({{"bad.com", dov_test::AntivirusTestString()}})}}));
    Dov::DovTask* task = ScanAndQueueThreats();
    const std::vector<RecordedEvent> events = Process(task);
    EXPECT_FALSE(FileExists(zip));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].name, zip + L"\\<in.zip>\\<bad.com>");
    EXPECT_EQ(events[2].actionFlags, Dov::kActionDeleted);
    EXPECT_EQ(events[3].name, zip);
    EXPECT_EQ(events[3].actionFlags, Dov::kActionDeleted);
}

TEST_F(ProcessingTest, EveryQueuedThreatIsActedOnInOneRun) {
    const std::wstring first = tree_.Write(L"scan\\first.com", dov_test::AntivirusTestString());
    const std::wstring second = tree_.Write(L"scan\\second.com", dov_test::AntivirusTestString());
    const std::wstring third = tree_.Write(L"scan\\third.com", dov_test::AntivirusTestString());
    Dov::DovTask* task = ScanAndQueueThreats();
    const std::vector<RecordedEvent> events = Process(task);
    EXPECT_FALSE(FileExists(first));
    EXPECT_FALSE(FileExists(second));
    EXPECT_FALSE(FileExists(third));
    EXPECT_EQ(events.size(), 6u);  // begin and end of each threat
}

TEST_F(ProcessingTest, CloudThreatsAreActedOnAndReportedAsVerdicts) {
    const std::wstring file = tree_.Write(L"scan\\cloud.exe", dov_test::kCloudBlackMarker);
    Dov::DovTask* task = ScanAndQueueThreats(/*cloud=*/true);
    const std::vector<RecordedEvent> events = Process(task);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::NetResults);
    EXPECT_EQ(events[0].name, file);
    EXPECT_EQ(events[0].actionFlags, Dov::kActionDeleted);
    EXPECT_EQ(events[0].cloudStatus, 5u);  // deleted
    EXPECT_FALSE(FileExists(file));
}

TEST_F(ProcessingTest, AnArchiveTheCloudCallsBlackGoesWholeWithItsItems) {
    const std::wstring zip = tree_.Write(L"scan\\pack.zip", MakeZip({{"a.exe", dov_test::kCloudBlackMarker}, {"ok.txt", "x"}}));
    Dov::DovTask* task = ScanAndQueueThreats(/*cloud=*/true);
    const std::vector<RecordedEvent> events = Process(task);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].itemCount, 2u);
    EXPECT_EQ(events[0].cloudStatus, 5u);
    EXPECT_FALSE(FileExists(zip));
    const Dov::ScanObjectInfo* inner = nullptr;
    ASSERT_EQ(events[0].items[1]->GetInfo(&inner), S_OK);
    EXPECT_EQ(inner->actionFlags, Dov::kActionDeleted);
}

TEST_F(ProcessingTest, AutoCleanActsDuringTheScan) {
    const std::wstring deleteOnly = tree_.Write(L"scan\\a.exe", dov_test::kDeleteOnlyMarker);
    const std::wstring cleanable = tree_.Write(L"scan\\b.exe", kCleanable);
    Dov::DovTask* task = NewTask(false, /*autoClean=*/true);
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
    RunToEnd(task);
    const std::vector<RecordedEvent> events = recorder_->Events();
    ASSERT_NE(EndOf(events, deleteOnly), nullptr);
    EXPECT_EQ(EndOf(events, deleteOnly)->actionFlags, Dov::kActionDeleted);
    EXPECT_EQ(EndOf(events, cleanable)->actionFlags, Dov::kActionCleaned);
    EXPECT_FALSE(FileExists(deleteOnly));
    EXPECT_EQ(ReadAll(cleanable), "the program");
}

TEST_F(ProcessingTest, AFailedCleanKeepsItsRequest) {
    // Opened by another program that lets nobody else read it: the file cannot be cleaned.
    const std::wstring file = tree_.Write(L"scan\\locked.exe", kCleanable);
    Dov::DovTask* task = ScanAndQueueThreats();
    UniqueFileHandle holder(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    const std::vector<RecordedEvent> events = Process(task);
    holder.reset();
    ASSERT_EQ(OfType(events, EventType::End).size(), 1u);
    const RecordedEvent& end = OfType(events, EventType::End)[0];
    EXPECT_EQ(end.actionFlags, 0u);
    EXPECT_EQ(end.processActionBits, Dov::kProcessClean << Dov::kRequestedShift);
    EXPECT_EQ(OfType(events, EventType::RecheckError).size(), 1u);
    EXPECT_EQ(ReadAll(file), kCleanable);
}

TEST_F(ProcessingTest, TheEngineCannotActOnAnObjectItFailedOn) {
    const std::wstring file = tree_.Write(L"scan\\err.exe", dov_test::kObjectErrorMarker);
    Dov::DovTask* task = ScanAndQueueThreats();
    const std::vector<RecordedEvent> events = Process(task);
    EXPECT_TRUE(FileExists(file));
    ASSERT_NE(EndOf(events, file), nullptr);
    EXPECT_EQ(EndOf(events, file)->actionFlags, 0u);
    EXPECT_EQ(EndOf(events, file)->resultCode, static_cast<HRESULT>(0xE0E60001));
}

TEST_F(ProcessingTest, AHeldThreatIsLeftAlone) {
    const std::wstring file = tree_.Write(L"scan\\held.exe", dov_test::kDeleteOnlyMarker);
    Dov::DovTask* task = ScanAndQueueThreats();
    EndOf(recorder_->Events(), file)->object->SetHoldValue(1);
    EXPECT_TRUE(Process(task).empty());
    EXPECT_TRUE(FileExists(file));
}

TEST_F(ProcessingTest, ARestartWithNothingQueuedFinishesAtOnce) {
    tree_.Write(L"scan\\a.exe", dov_test::kDeleteOnlyMarker);
    Dov::DovTask* task = NewTask();
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
    RunToEnd(task);
    const size_t scanned = recorder_->Count();
    RunToEnd(task);  // the second start does not scan the targets again
    EXPECT_EQ(recorder_->Count(), scanned);
    EXPECT_TRUE(FileExists(tree_.Path(L"scan\\a.exe")));
}

TEST_F(ProcessingTest, OnlyThreatsThisTaskReportedCanBeQueued) {
    Dov::DovTask* task = NewTask();
    auto foreign = engine_kit::FakeScanObject::Make(Dov::kObjectKindFile, L"C:\\x.exe");
    EXPECT_EQ(engine_.Tasks()->AddThreatToTask(task, foreign.get()), E_INVALIDARG);
    EXPECT_EQ(engine_.Tasks()->AddThreatToTask(task, nullptr), E_POINTER);
}

// The file is read again when the threat is acted on, whatever the action: one that no
// longer holds the threat the scan found (the user wrote over it, or another run acted
// first) is left as it is and reported skipped, with no threat and no action.
TEST_F(ProcessingTest, AFileChangedSinceTheScanIsLeftAlone) {
    const std::string cleanable = std::string(dov_test::kCleanableMarker) + "\r\nbody\r\n";
    const struct {
        const char* what;
        std::string found;  // the file's content when scanned
        bool quarantine;
        std::string now;  // its content at processing time
    } cases[] = {
        {"clean: written over by the user", cleanable, false, "line one of the user's text\r\n"},
        {"clean: cleaned by another run", cleanable, false, "body\r\n"},
        {"clean: another threat now", cleanable, false, std::string(dov_test::kDeleteOnlyMarker) + "\r\nbody\r\n"},
        {"delete: written over by the user", dov_test::kDeleteOnlyMarker, false, "the user's clean bytes"},
        {"delete: another threat now", dov_test::kDeleteOnlyMarker, false, dov_test::AntivirusTestString()},
        {"quarantine: written over by the user", dov_test::AntivirusTestString(), true, "the user's clean bytes"},
        {"archive: its infected member replaced", MakeZip({{"a.txt", "fine"}, {"b.com", dov_test::AntivirusTestString()}}),
         false, MakeZip({{"a.txt", "fine"}, {"b.com", "fine too"}})},
        {"archive quarantined: its infected member replaced",
         MakeZip({{"b.com", dov_test::AntivirusTestString()}}), true, MakeZip({{"b.com", "fine"}})},
        {"archive inside an archive: its infected member replaced",
         MakeZip({{"in.zip", MakeZip({{"b.com", dov_test::AntivirusTestString()}}), false}}), false,
         MakeZip({{"in.zip", MakeZip({{"b.com", "fine"}}), false}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_ = RecordingCallback::Make();
        engine_kit::RemoveTree(tree_.Path(L"scan"));
        const std::wstring file = tree_.Write(L"scan\\changed.txt", c.found);
        Dov::DovTask* task = ScanAndQueueThreats();
        if (c.quarantine) {
            ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionQuarantineBeforeClean, L"1"), S_OK);
        }
        tree_.Write(L"scan\\changed.txt", c.now);
        const std::vector<RecordedEvent> events = Process(task);
        EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
        EXPECT_TRUE(ReadAll(file) == c.now) << "the file was changed";
        EXPECT_EQ(QuarantineIndex().find("changed.txt"), std::string::npos);
        const RecordedEvent* end = EndOf(events, file);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->threatFlag, 0u);
        EXPECT_EQ(end->actionFlags, 0u);
        EXPECT_EQ(end->processActionBits, 0u);
        ASSERT_TRUE(end->object);
        const Dov::ScanObjectInfo* info = nullptr;
        ASSERT_EQ(end->object->GetInfo(&info), S_OK);
        EXPECT_EQ(info->skipBits & 1u, 1u);  // skipped
    }
}

// A cleaned copy is streamed beside the file and put at its name by one rename: nothing
// of it is left beside the file, and the file keeps its hidden attribute.
TEST_F(ProcessingTest, ACleanLeavesOnlyTheCleanedFile) {
    const std::string body(3 << 20, 'b');  // more than one chunk of the copy
    const std::wstring file = tree_.Write(L"scan\\hidden.txt", std::string(dov_test::kCleanableMarker) + "\n" + body);
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    Dov::DovTask* task = ScanAndQueueThreats();
    const RecordedEvent* end = EndOf(Process(task), file);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->actionFlags, Dov::kActionCleaned);
    EXPECT_TRUE(ReadAll(file) == body);
    EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(FileNamesIn(tree_.Path(L"scan")), std::vector<std::wstring>{L"hidden.txt"});
}

// A link met in a scanned tree is scanned through (its target's threat is reported at the
// link's name), but no action goes through it: the link and what it leads to, here a file
// outside the tree, are left as they are, the object reported skipped with its threat,
// and the engine's log names the link. No copy or backup of the target is made.
TEST_F(ProcessingTest, AThreatFoundThroughALinkIsLeftAloneWithItsTarget) {
    const struct {
        const char* action;
        std::string content;
        bool quarantine;
    } cases[] = {
        {"delete", dov_test::kDeleteOnlyMarker, false},
        {"quarantine", dov_test::AntivirusTestString(), true},
        {"clean", kCleanable, false},
        {"clean with a backup", kCleanable, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.action);
        recorder_ = RecordingCallback::Make();
        const std::wstring folder = L"scan" + std::to_wstring(i);
        const std::wstring outside = tree_.Write(L"outside\\" + std::to_wstring(i) + L".bin", c.content);
        const std::wstring link = tree_.Folder(folder) + L"\\link.bin";
        TestFileLink made(link, outside, tree_.Path(L"mark-" + std::to_wstring(i)));
        if (!made.Made()) GTEST_SKIP() << "this machine makes no link";
        Dov::DovTask* task = ScanAndQueueThreats(false, folder.c_str());
        if (c.quarantine) {
            ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionQuarantineBeforeClean, L"1"), S_OK);
        }
        const std::vector<RecordedEvent> events = Process(task);
        EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);

        EXPECT_TRUE(ReadAll(outside) == c.content) << "the link's target was acted on";
        EXPECT_TRUE(ReadAll(link) == c.content) << "the link no longer leads to its target";
        EXPECT_EQ(FileNamesIn(tree_.Path(folder)), std::vector<std::wstring>{L"link.bin"});
        EXPECT_EQ(QuarantineIndex(), "");
        const RecordedEvent* end = EndOf(events, link);
        ASSERT_NE(end, nullptr);
        EXPECT_NE(end->threatFlag, 0u);
        EXPECT_EQ(end->actionFlags, 0u);
        EXPECT_EQ(end->processActionBits, 0u);
        const Dov::ScanObjectInfo* info = nullptr;
        ASSERT_EQ(end->object->GetInfo(&info), S_OK);
        EXPECT_EQ(info->skipBits & 1u, 1u);  // skipped
        const std::string log = ReadAll(tree_.Path(L"data\\dov.log"));
        EXPECT_NE(log.find("\tlink\t" + std::string(link.begin(), link.end()) + "\r\n"), std::string::npos) << log;
    }
}

// A scan target the user names may itself be a link to a folder: what the user asked for.
// Its files are acted on, by their names through that link.
TEST_F(ProcessingTest, TheFilesOfATargetThatIsALinkToAFolderAreActedOn) {
    const std::wstring real = tree_.Write(L"real\\threat.com", dov_test::kDeleteOnlyMarker);
    TestLink target(tree_.Path(L"scan"), tree_.Path(L"real"));
    if (!target.Made()) GTEST_SKIP() << "this machine makes no link: " << target.Why();
    Dov::DovTask* task = ScanAndQueueThreats();
    const RecordedEvent* end = EndOf(Process(task), tree_.Path(L"scan\\threat.com"));
    EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->actionFlags, Dov::kActionDeleted);
    EXPECT_FALSE(FileExists(real));
}

// A clean asked to keep a copy first, with a data folder that cannot take one (its
// quarantine folder's name taken by a file, as good as a full disk): the file stays as it
// was, attributes and all, the clean is reported failed, and the engine's log says why.
TEST_F(ProcessingTest, ACleanWhoseBackupCannotBeStoredIsNotDone) {
    const std::wstring file = tree_.Write(L"scan\\.hidden.exe", kCleanable);
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    Dov::DovTask* task = ScanAndQueueThreats();
    ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionQuarantineBeforeClean, L"1"), S_OK);
    engine_kit::RemoveTree(tree_.Path(L"data\\Quarantine"));
    tree_.Write(L"data\\Quarantine", "a file where the quarantine folder would be");
    const std::vector<RecordedEvent> events = Process(task);
    EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);

    EXPECT_EQ(ReadAll(file), kCleanable);
    EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(FileNamesIn(tree_.Path(L"scan")), std::vector<std::wstring>{L".hidden.exe"});
    const RecordedEvent* end = EndOf(events, file);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->actionFlags, 0u);
    EXPECT_EQ(end->processActionBits, Dov::kProcessClean << Dov::kRequestedShift);  // a failed clean
    const std::string log = ReadAll(tree_.Path(L"data\\dov.log"));
    EXPECT_NE(log.find("\tbackup-failed\t" + std::string(file.begin(), file.end()) + "\r\n"), std::string::npos)
        << log;
}

// A Unix program that appends records to a file through one descriptor it holds, as a
// log writer does, paced, until told to stop (at most two minutes); its count is the
// records appended.
constexpr char kAppendedRecord[] = "an appended record\n";
constexpr char kAppenderScript[] =
    "import os, sys, time\n"
    "path, started, stop, done = sys.argv[1:5]\n"
    "fd = os.open(path, os.O_WRONLY | os.O_APPEND)\n"
    "appended = 0\n"
    "deadline = time.monotonic() + 120\n"
    "while not os.path.exists(stop) and time.monotonic() < deadline:\n"
    "    os.write(fd, b'an appended record\\n')\n"
    "    appended += 1\n"
    "    if appended == 1: open(started, 'w').close()\n"
    "    time.sleep(0.0002)\n"
    "os.close(fd)\n"
    "with open(done + '.part', 'w') as f: f.write(str(appended))\n"
    "os.rename(done + '.part', done)\n";

// Unix programs ignore the sharing that keeps Windows writers out while a file is cleaned.
// A file that grew while its cleaned copy was made is not replaced (it changed since the
// copy began, as a file rewritten since the scan): every record appended is in it.
TEST_F(ProcessingTest, AFileAUnixProgramAppendsToWhileItIsCleanedIsNotReplaced) {
    const std::string original = kCleanable + std::string(8 << 20, 'p') + "\n";  // a copy that takes a while
    const std::wstring file = tree_.Write(L"scan\\growing.log", original);
    Dov::DovTask* task = ScanAndQueueThreats();
    const std::wstring script = tree_.Write(L"append.py", kAppenderScript);
    std::vector<RecordedEvent> events;
    long appended = 0;
    {
        UnixLoop writer(script, {file}, tree_.Path(L"appender"));
        if (!writer.Running()) GTEST_SKIP() << "no Unix writer here (not under Wine)";
        events = Process(task);
        appended = writer.Stop();
    }
    EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
    ASSERT_GE(appended, 1) << "the writer did not end";

    const std::string now = ReadAll(file);
    const std::string record = kAppendedRecord;
    EXPECT_EQ(now.size(), original.size() + static_cast<size_t>(appended) * record.size()) << "records lost";
    EXPECT_TRUE(now.compare(0, original.size(), original) == 0) << "the file was replaced";
    EXPECT_EQ(FileNamesIn(tree_.Path(L"scan")), std::vector<std::wstring>{L"growing.log"});
    const RecordedEvent* end = EndOf(events, file);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->actionFlags, 0u);
    const Dov::ScanObjectInfo* info = nullptr;
    ASSERT_EQ(end->object->GetInfo(&info), S_OK);
    EXPECT_EQ(info->skipBits & 1u, 1u);  // skipped, as changed since the scan
}

// A sparse file beyond what a 32-bit process can hold in memory (and beyond 32-bit
// sizes): the marker at its start, a tail at its end.
constexpr uint64_t kLargeFileSize = (4ull << 30) + (1u << 20);  // 4 GiB and 1 MiB
const std::string kLargeFileTail = "the tail";

void WriteLargeFile(const std::wstring& path, const std::string& start) {
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), start.data(), static_cast<DWORD>(start.size()), &written, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(kLargeFileSize - kLargeFileTail.size());
    ASSERT_TRUE(SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(file.get(), kLargeFileTail.data(), static_cast<DWORD>(kLargeFileTail.size()), &written, nullptr));
}

uint64_t SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Its last bytes.
std::string TailOf(const std::wstring& path) {
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = -static_cast<LONGLONG>(kLargeFileTail.size());
    char buffer[16] = {};
    DWORD got = 0;
    if (!file || !SetFilePointerEx(file.get(), at, nullptr, FILE_END) ||
        !ReadFile(file.get(), buffer, static_cast<DWORD>(kLargeFileTail.size()), &got, nullptr)) {
        return {};
    }
    return std::string(buffer, got);
}

// The engine reads only what the signature needs and streams the rest in bounded chunks:
// a file of any size is cleaned or quarantined whole, in the 32-bit build too, and
// nothing is left beside it or in the quarantine folder but the item.
TEST_F(ProcessingTest, AFileLargerThanFourGibibytesIsCleanedOrQuarantinedWhole) {
    const std::string markerLine = std::string(dov_test::kCleanableMarker) + "\r\n";
    for (const bool quarantine : {false, true}) {
        SCOPED_TRACE(quarantine ? "quarantine" : "clean");
        recorder_ = RecordingCallback::Make();
        const std::wstring file = tree_.Path(L"scan\\large.bin");
        engine_kit::RemoveTree(tree_.Path(L"scan"));
        tree_.Folder(L"scan");
        WriteLargeFile(file, quarantine ? dov_test::kDeleteOnlyMarker + std::string("\r\n") : markerLine);
        Dov::DovTask* task = ScanAndQueueThreats();
        if (quarantine) {
            ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionQuarantineBeforeClean, L"1"), S_OK);
        }
        const RecordedEvent* end = EndOf(Process(task, 600000), file);  // gigabytes copied on a busy machine
        EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
        ASSERT_NE(end, nullptr);
        if (!quarantine) {
            EXPECT_EQ(end->actionFlags, Dov::kActionCleaned);
            EXPECT_EQ(SizeOf(file), kLargeFileSize - markerLine.size());
            EXPECT_EQ(TailOf(file), kLargeFileTail);
            EXPECT_EQ(FileNamesIn(tree_.Path(L"scan")), std::vector<std::wstring>{L"large.bin"});
            continue;
        }
        EXPECT_EQ(end->actionFlags, Dov::kActionDeleted);
        EXPECT_EQ(end->processActionBits, Dov::kProcessQuarantine);
        EXPECT_FALSE(FileExists(file));
        std::vector<std::wstring> items = FileNamesIn(tree_.Path(L"data\\Quarantine"));
        items.erase(std::remove(items.begin(), items.end(), std::wstring(L"index.txt")), items.end());
        ASSERT_EQ(items.size(), 1u);  // the bytes, no note, no temporary file
        const std::wstring item = tree_.Path(L"data\\Quarantine\\" + items[0]);
        EXPECT_EQ(SizeOf(item), kLargeFileSize);
        EXPECT_EQ(TailOf(item), kLargeFileTail);
        DeleteFileW(item.c_str());
    }
}

}  // namespace
}  // namespace zel::test
