// Acting on the threats a scan found: threats handed back to the task are cleaned,
// deleted or quarantined by its next start, and reported again with their outcome.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "support/engine_kit/fake_scan_object.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::MakeZip;
using engine_kit::ReadAll;

class ProcessingTest : public EngineTest {
protected:
    // Scans the folder with auto clean off and hands every threat back to the task.
    Dov::DovTask* ScanAndQueueThreats(bool cloud = false) {
        Dov::DovTask* task = NewTask(cloud);
        EXPECT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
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
    std::vector<RecordedEvent> Process(Dov::DovTask* task) {
        RunToEnd(task);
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

// The file is read again when the threat is acted on: one that no longer begins with the
// threat the scan found (the user wrote over it, or another run cleaned it first) is left
// as it is and reported skipped, with no threat and no action.
TEST_F(ProcessingTest, AFileChangedSinceTheScanIsNotCleanedAgain) {
    const struct {
        const char* what;
        std::string now;  // the file's content at processing time
    } cases[] = {
        {"written over by the user", "line one of the user's text\r\n"},
        {"cleaned by another run", "body\r\n"},
        {"another threat now", std::string(dov_test::kDeleteOnlyMarker) + "\r\nbody\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_ = RecordingCallback::Make();
        engine_kit::RemoveTree(tree_.Path(L"scan"));
        const std::wstring file = tree_.Write(L"scan\\changed.txt",
                                              std::string(dov_test::kCleanableMarker) + "\r\nbody\r\n");
        Dov::DovTask* task = ScanAndQueueThreats();
        tree_.Write(L"scan\\changed.txt", c.now);
        const std::vector<RecordedEvent> events = Process(task);
        EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
        EXPECT_EQ(ReadAll(file), c.now);
        const RecordedEvent* end = EndOf(events, file);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->threatFlag, 0u);
        EXPECT_EQ(end->actionFlags, 0u);
        ASSERT_TRUE(end->object);
        const Dov::ScanObjectInfo* info = nullptr;
        ASSERT_EQ(end->object->GetInfo(&info), S_OK);
        EXPECT_EQ(info->skipBits & 1u, 1u);  // skipped
    }
}

}  // namespace
}  // namespace zel::test
