// A scan task over a test tree: what the engine reports, in which order, with which words.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine_fixture.h"

namespace zel::test {
namespace {

using engine_kit::MakeZip;

class ScanTaskTest : public EngineTest {};

// Four files are written, then a file target is added followed by a folder target that contains
// that same file.
TEST_F(ScanTaskTest, ReportsEveryFileOnceInNameOrderWithItsWords) {
    const std::wstring clean = tree_.Write(L"scan\\b\\clean.txt", "nothing here");
    const std::wstring eicar = tree_.Write(L"scan\\a.com", dov_test::AntivirusTestString());
    const std::wstring cleanable = tree_.Write(L"scan\\b\\c.exe", std::string(dov_test::kCleanableMarker) + "\r\nrest");
    const std::wstring empty = tree_.Write(L"scan\\b\\d\\empty.bin", "");

    Dov::DovTask* task = NewTask();
    // The file target lies inside the folder target: it is still scanned once.
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetPath, 1, cleanable.c_str(), 0, 0), S_OK);
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 2, tree_.Path(L"scan\\").c_str(), 0, 0), S_OK);
    RunToEnd(task);
    const std::vector<RecordedEvent> events = recorder_->Events();

    std::vector<std::wstring> order;
    // Events must come as Begin/End pairs that name the same file, in order. Each is delivered on
    // a thread other than the test's own.
    for (size_t i = 0; i < events.size(); i += 2) {
        ASSERT_LT(i + 1, events.size());
        EXPECT_EQ(events[i].type, EventType::Begin);
        EXPECT_EQ(events[i + 1].type, EventType::End);
        EXPECT_EQ(events[i].name, events[i + 1].name);
        EXPECT_EQ(events[i].kind, Dov::kObjectKindFile);
        EXPECT_NE(events[i].threadId, GetCurrentThreadId());
        order.push_back(events[i].name);
    }
    // The file target comes first (c.exe), then the folder walk in name order: a.com, then
    // b\clean.txt, then b\d\empty.bin. c.exe is not reported again in the walk even though it lies
    // in b.
    EXPECT_EQ(order, (std::vector<std::wstring>{cleanable, eicar, clean, empty}));

    const RecordedEvent* infected = EndOf(events, eicar);
    ASSERT_NE(infected, nullptr);
    EXPECT_EQ(infected->threatFlag, 1u);
    EXPECT_EQ(infected->virusName, dov_test::kAntivirusTestVirusName);
    EXPECT_EQ(infected->threatId, 1u);
    EXPECT_EQ(infected->processPath, eicar);
    // When auto clean is off, no action is recorded.
    EXPECT_EQ(infected->actionFlags, 0u);  // auto clean is off
    const RecordedEvent* marker = EndOf(events, cleanable);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->virusName, dov_test::kCleanableVirusName);
    const RecordedEvent* plain = EndOf(events, clean);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->threatFlag, 0u);
    EXPECT_TRUE(plain->virusName.empty());
    EXPECT_EQ(plain->resultCode, S_OK);
}

TEST_F(ScanTaskTest, OverlappingTargetsScanEachFileOnce) {
    tree_.Write(L"scan\\a.txt", "a");
    const std::wstring first = tree_.Write(L"scan\\sub\\b.txt", "b");
    const std::wstring second = tree_.Write(L"scan\\sub\\c.txt", "c");
    Dov::DovTask* task = NewTask();
    // A folder, then its parent (in another letter case), a file of the first and the parent again.
    const std::wstring targets[] = {tree_.Path(L"scan\\sub"), tree_.Path(L"SCAN\\"), first, tree_.Path(L"scan")};
    DWORD id = 1;
    for (const std::wstring& target : targets) {
        ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetPath, id++, target.c_str(), 0, 0), S_OK);
    }
    RunToEnd(task);
    std::vector<std::wstring> ends;
    for (const RecordedEvent& end : OfType(recorder_->Events(), EventType::End)) ends.push_back(end.name);
    // Each file ends exactly once. b.txt and c.txt come from the first target. a.txt is named with
    // the letter case of the target that first covered it, SCAN.
    EXPECT_EQ(ends, (std::vector<std::wstring>{first, second, tree_.Path(L"SCAN\\a.txt")}));
}

TEST_F(ScanTaskTest, ThreatsCarryTheRecordsTheServiceReads) {
    // Trailing spaces and a line break after the test string still count as a detection.
    const std::wstring eicar = tree_.Write(L"scan\\x.com", dov_test::AntivirusTestString() + "  \r\n");
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"));
    const RecordedEvent* end = EndOf(events, eicar);
    ASSERT_NE(end, nullptr);
    Dov::IDovScanObject* object = end->object.get();

    const Dov::ScanObjectInfo* info = nullptr;
    ASSERT_EQ(object->GetInfo(&info), S_OK);
    EXPECT_EQ(info->size, sizeof(void*) == 4 ? 72u : 88u);  // eighteen words; the two texts are pointers
    // Both allowed-action masks, combined, allow only delete.
    EXPECT_EQ(info->allowedActions & info->allowedActionsB, Dov::kAllowDelete);  // the test file is delete-only

    ComRef<Dov::IDovScanTarget> view;
    ASSERT_EQ(object->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(view.put())), S_OK);
    // The view returned for IDovScanTarget is the same object, not a wrapper.
    EXPECT_EQ(static_cast<Dov::IDovScanObject*>(view.get()), object);

    ComRef<Dov::IDovFileFormat> format;
    ASSERT_EQ(object->QueryRecord(Dov::IID_IDovFileFormat, reinterpret_cast<void**>(format.put()), 0), S_OK);
    ASSERT_TRUE(format);
    const Dov::FileFormatRecord* formatRecord = nullptr;
    ASSERT_EQ(format->GetInfo(&formatRecord), S_OK);
    EXPECT_EQ(formatRecord->formatClass & Dov::kFormatClassMask, Dov::kFormatSingle);
    ComRef<Dov::IDovScanObject> linked;
    // A single-format file has no linked object. The call succeeds and leaves the holder null.
    EXPECT_EQ(format->GetLinkedObject(linked.put()), S_OK);
    EXPECT_FALSE(linked);

    // No trust or cloud record on an ordinary local threat: a null holder, not a failure.
    ComRef<IUnknown> none;
    EXPECT_EQ(object->QueryRecord(Dov::IID_IDovTrustInfo, reinterpret_cast<void**>(none.put()), 0), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(object->QueryRecord(Dov::IID_IDovCloudVerdict, reinterpret_cast<void**>(none.put()), 0), S_OK);
    EXPECT_FALSE(none);

    // The setter slots change the words the record shows.
    EXPECT_EQ(object->SetSkipBits(3), S_OK);
    // The info pointer taken earlier is not fetched again. Its fields show the setters' new
    // values, so the record the object hands out is live.
    EXPECT_EQ(object->SetResultCode(static_cast<HRESULT>(0xE0E70004), 0), S_OK);
    EXPECT_EQ(object->SetInfo(Dov::kObjectKindFile, 0, L"C:\\renamed.com"), S_OK);
    EXPECT_EQ(info->skipBits, 3u);
    EXPECT_EQ(static_cast<DWORD>(info->resultCode), 0xE0E70004u);
    EXPECT_STREQ(info->name, L"C:\\renamed.com");
}

TEST_F(ScanTaskTest, ArchiveMembersComeBetweenTheArchivesBeginAndEnd) {
    const std::wstring zip = tree_.Write(
        L"scan\\pack.zip", MakeZip({{"readme.txt", "hello", true},
                                    {"sub/bad.com", dov_test::AntivirusTestString(), true},
                                    {"stored.txt", std::string(dov_test::kDeleteOnlyMarker) + "\n", false}}));
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"));

    // Eight events in total: the archive's Begin, three member Begin/End pairs, and the archive's
    // End.
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events.front().type, EventType::Begin);
    EXPECT_EQ(events.front().name, zip);
    EXPECT_EQ(events.back().type, EventType::End);
    EXPECT_EQ(events.back().name, zip);
    // A member's name is the archive path, a backslash, and the inner name in angle brackets, with
    // forward slashes kept as stored.
    const std::vector<std::wstring> members = {zip + L"\\<readme.txt>", zip + L"\\<sub/bad.com>", zip + L"\\<stored.txt>"};
    for (size_t i = 0; i < members.size(); ++i) {
        // Member i has its Begin at index 1+2i and its End at 2+2i. For example, i=1 gives events
        // 3 and 4, which belong to sub/bad.com.
        EXPECT_EQ(events[1 + 2 * i].type, EventType::Begin);
        EXPECT_EQ(events[2 + 2 * i].type, EventType::End);
        EXPECT_EQ(events[2 + 2 * i].name, members[i]);
        EXPECT_EQ(events[2 + 2 * i].kind, Dov::kObjectKindMember);
        EXPECT_EQ(events[2 + 2 * i].processPath, members[i]);
    }
    EXPECT_EQ(events[2].threatFlag, 0u);
    EXPECT_EQ(events[4].threatFlag, 1u);
    EXPECT_EQ(events[4].virusName, dov_test::kAntivirusTestVirusName);
    EXPECT_EQ(events[6].virusName, dov_test::kDeleteOnlyVirusName);

    // The member's process record answers for its container.
    ComRef<Dov::IDovProcessInfo> process;
    ASSERT_EQ(events[4].object->QueryRecord(Dov::IID_IDovProcessInfo, reinterpret_cast<void**>(process.put()), 0),
              S_OK);
    BOOL inside = FALSE;
    // IsMemberOf answers for the member's own archive and not for other paths.
    ASSERT_EQ(process->IsMemberOf(zip.c_str(), &inside), S_OK);
    EXPECT_TRUE(inside);
    ASSERT_EQ(process->IsMemberOf(L"C:\\other.zip", &inside), S_OK);
    EXPECT_FALSE(inside);
    DWORD state = 0;
    ASSERT_EQ(process->GetMemberState(&state), S_OK);
    EXPECT_EQ(state, Dov::kMemberStateArchive);
    wchar_t* ownName = nullptr;
    ASSERT_EQ(process->GetOwnName(&ownName), S_OK);
    ASSERT_NE(ownName, nullptr);
    EXPECT_STREQ(ownName, L"sub/bad.com");
    CoTaskMemFree(ownName);

    // The archive is a container threat when a member is infected.
    EXPECT_EQ(events.back().threatFlag, 1u);
    // The archive's own End event carries a format record that marks it, and its wrapper, as a
    // container with all members read.
    ComRef<Dov::IDovFileFormat> format;
    ASSERT_EQ(events.back().object->QueryRecord(Dov::IID_IDovFileFormat, reinterpret_cast<void**>(format.put()), 0),
              S_OK);
    const Dov::FileFormatRecord* record = nullptr;
    ASSERT_EQ(format->GetInfo(&record), S_OK);
    EXPECT_EQ(record->formatClass & Dov::kFormatClassMask, Dov::kFormatContainer);
    EXPECT_EQ(record->wrapperClass & Dov::kFormatClassMask, Dov::kFormatContainer);
    EXPECT_NE(record->membersComplete, 0u);
}

// With the archive option off, only the zip itself is begun and ended. The test string inside it
// is not detected, so threatFlag is 0.
TEST_F(ScanTaskTest, WithoutTheArchiveOptionAnArchiveIsOneFile) {
    const std::wstring zip = tree_.Write(L"scan\\pack.zip", MakeZip({{"bad.com", dov_test::AntivirusTestString(), true}}));
    Dov::DovTask* task = NewTask();
    ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionArchive, L"0"), S_OK);
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
    RunToEnd(task);
    const std::vector<RecordedEvent> events = recorder_->Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].name, zip);
    EXPECT_EQ(events[1].threatFlag, 0u);
}

// Each case gives a file's content and the words, records and error events its End must show.
struct MarkerCase {
    const char* label;
    std::string content;
    DWORD threatFlag;
    const wchar_t* virusName;
    HRESULT resultCode;
    DWORD actionFlags;
    DWORD trustVerdict;  // 0: no trust record
    bool formatRecord;
    bool scanErrorEvent;
    bool checkErrorEvent;
};

// This lets gtest print the case's label instead of its bytes.
void PrintTo(const MarkerCase& c, std::ostream* out) { *out << c.label; }

class MarkerTest : public EngineTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerTest, EachMarkerGivesItsWordsAndRecords) {
    const MarkerCase& c = GetParam();
    const std::wstring file = tree_.Write(L"scan\\marked.dat", c.content);
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"));
    const RecordedEvent* end = EndOf(events, file);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->threatFlag, c.threatFlag);
    EXPECT_EQ(end->virusName, c.virusName);
    EXPECT_EQ(end->resultCode, c.resultCode);
    EXPECT_EQ(end->actionFlags, c.actionFlags);

    ComRef<Dov::IDovTrustInfo> trust;
    ASSERT_EQ(end->object->QueryRecord(Dov::IID_IDovTrustInfo, reinterpret_cast<void**>(trust.put()), 0), S_OK);
    // A trust record is present exactly when the case expects a nonzero verdict.
    EXPECT_EQ(static_cast<bool>(trust), c.trustVerdict != 0);
    if (trust) {
        const Dov::TrustInfoRecord* record = nullptr;
        ASSERT_EQ(trust->GetInfo(&record), S_OK);
        EXPECT_EQ(record->size, 20u);
        EXPECT_EQ(record->verdict, c.trustVerdict);
    }
    ComRef<Dov::IDovFileFormat> format;
    ASSERT_EQ(end->object->QueryRecord(Dov::IID_IDovFileFormat, reinterpret_cast<void**>(format.put()), 0), S_OK);
    EXPECT_EQ(static_cast<bool>(format), c.formatRecord);

    // The session-level error comes while the object is current, between its begin and end.
    const std::vector<RecordedEvent> errors = OfType(events, EventType::ScanError);
    // At most one scan error is expected. With one file in the folder, it comes at index 1,
    // between the Begin at 0 and the End.
    ASSERT_EQ(errors.size(), c.scanErrorEvent ? 1u : 0u);
    if (c.scanErrorEvent) {
        EXPECT_EQ(static_cast<DWORD>(errors[0].scanErrorCode), 0xE0E70004u);
        EXPECT_EQ(events[1].type, EventType::ScanError);
    }
    EXPECT_EQ(OfType(events, EventType::CheckError).size(), c.checkErrorEvent ? 1u : 0u);
    EXPECT_TRUE(OfType(events, EventType::NetResults).empty());  // not a cloud task
}

const HRESULT kObjectFailed = static_cast<HRESULT>(0xE0E60001);
const HRESULT kScanError = static_cast<HRESULT>(0xE0E70004);

// The cases cover each marker, and the cases where no detection must follow: a marker with more
// text on its line, the test string after a leading space, and the cloud marker in a local scan. A
// scan error is expected to leave threatFlag 0 and to raise both a scan error and a check error.
// Each test is named by its label.
INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerTest,
    ::testing::Values(
        MarkerCase{"TestFile", dov_test::AntivirusTestString(), 1, dov_test::kAntivirusTestVirusName, 0, 0, 0, true, false, false},
        MarkerCase{"Cleanable", std::string(dov_test::kCleanableMarker) + "\nbody", 1, dov_test::kCleanableVirusName, 0, 0, 0, true,
                   false, false},
        MarkerCase{"DeleteOnly", dov_test::kDeleteOnlyMarker, 1, dov_test::kDeleteOnlyVirusName, 0, 0, 0, true, false, false},
        MarkerCase{"Trusted", std::string(dov_test::kTrustedMarker) + "\r\n", 1, dov_test::kTrustedVirusName, 0,
                   Dov::kActionTrustChecked, Dov::kTrustTrusted, true, false, false},
        MarkerCase{"TrustCheckThreat", dov_test::kTrustCheckThreatMarker, 1, dov_test::kTrustCheckThreatVirusName, 0, 0,
                   Dov::kTrustThreat, false, false, false},
        MarkerCase{"ObjectError", dov_test::kObjectErrorMarker, 1, dov_test::kObjectErrorVirusName, kObjectFailed, 0, 0, true,
                   false, true},
        MarkerCase{"ScanError", dov_test::kScanErrorMarker, 0, L"", kScanError, 0, 0, true, true, true},
        MarkerCase{"CloudBlackIsCleanLocally", dov_test::kCloudBlackMarker, 0, L"", 0, 0, 0, true, false, false},
        MarkerCase{"MarkerMustEndItsLine", std::string(dov_test::kDeleteOnlyMarker) + "X", 0, L"", 0, 0, 0, true, false,
                   false},
        MarkerCase{"TestStringNotAtTheStart", " " + dov_test::AntivirusTestString(), 0, L"", 0, 0, 0, true, false, false}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.label); });

TEST_F(ScanTaskTest, CloudTasksGetTheBlackVerdictAfterTheFilesEnd) {
    const std::wstring file = tree_.Write(L"scan\\cloud.exe", dov_test::kCloudBlackMarker);
    // In a cloud task the file first ends clean, and then a third event carries the cloud verdict.
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"), /*cloud=*/true);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].type, EventType::End);
    EXPECT_EQ(events[1].threatFlag, 0u);
    const RecordedEvent& verdict = events[2];
    EXPECT_EQ(verdict.type, EventType::NetResults);
    EXPECT_EQ(verdict.itemCount, 1u);
    EXPECT_EQ(verdict.name, file);
    EXPECT_EQ(verdict.threatFlag, 1u);
    EXPECT_EQ(verdict.cloudVerdict, Dov::kCloudBlack);
    // The status of 1 matches the unprocessed state, since auto clean is off.
    EXPECT_EQ(verdict.cloudStatus, 1u);  // not processed: auto clean is off
    EXPECT_EQ(verdict.processPath, file);
}

TEST_F(ScanTaskTest, ACloudBatchForAnArchiveListsItsBlackMembersLinkedToIt) {
    const std::wstring zip = tree_.Write(
        L"scan\\pack.zip", MakeZip({{"a.exe", dov_test::kCloudBlackMarker}, {"ok.txt", "fine"}, {"b.exe", dov_test::kCloudBlackMarker}}));
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"), /*cloud=*/true);
    // Nine events: the zip's Begin, three member pairs, the zip's End at index 7, and the batch at
    // index 8. The batch lists three items: the archive and its two black members, but not ok.txt.
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[7].name, zip);
    EXPECT_EQ(events[7].threatFlag, 0u);  // clean to the local scan
    const RecordedEvent& batch = events[8];
    ASSERT_EQ(batch.type, EventType::NetResults);
    EXPECT_EQ(batch.itemCount, 3u);
    EXPECT_EQ(batch.name, zip);
    EXPECT_EQ(batch.cloudVerdict, Dov::kCloudBlack);
    // Item 0 has no linked object; the items inside it link to it.
    const auto linkedOf = [](Dov::IDovScanObject* item) {
        ComRef<Dov::IDovFileFormat> format;
        ComRef<Dov::IDovScanObject> linked;
        EXPECT_EQ(item->QueryRecord(Dov::IID_IDovFileFormat, reinterpret_cast<void**>(format.put()), 0), S_OK);
        if (format) {
            EXPECT_EQ(format->GetLinkedObject(linked.put()), S_OK);
        }
        return linked;
    };
    ASSERT_EQ(batch.items.size(), 3u);
    EXPECT_FALSE(linkedOf(batch.items[0].get()));
    const wchar_t* const ownNames[] = {L"a.exe", L"b.exe"};
    for (size_t i = 1; i < 3; ++i) {
        Dov::IDovScanObject* item = batch.items[i].get();
        // Both black members link back to the archive, which is item 0.
        EXPECT_EQ(linkedOf(item).get(), batch.items[0].get());
        const Dov::ScanObjectInfo* info = nullptr;
        ASSERT_EQ(item->GetInfo(&info), S_OK);
        EXPECT_EQ(info->threatFlag, 1u);
        ComRef<Dov::IDovProcessInfo> process;
        ASSERT_EQ(item->QueryRecord(Dov::IID_IDovProcessInfo, reinterpret_cast<void**>(process.put()), 0), S_OK);
        const Dov::ProcessInfoRecord* record = nullptr;
        ASSERT_EQ(process->GetInfo(&record), S_OK);
        // The process path follows the member naming: archive path, a backslash, then the inner
        // name in angle brackets.
        EXPECT_EQ(std::wstring(record->path), zip + L"\\<" + ownNames[i - 1] + L">");
        wchar_t* ownName = nullptr;
        ASSERT_EQ(process->GetOwnName(&ownName), S_OK);
        EXPECT_STREQ(ownName, ownNames[i - 1]);
        CoTaskMemFree(ownName);
        ComRef<Dov::IDovCloudVerdict> cloud;
        ASSERT_EQ(item->QueryRecord(Dov::IID_IDovCloudVerdict, reinterpret_cast<void**>(cloud.put()), 0), S_OK);
        const Dov::CloudVerdictRecord* verdict = nullptr;
        ASSERT_EQ(cloud->GetInfo(&verdict), S_OK);
        EXPECT_EQ(verdict->verdict, Dov::kCloudBlack);
        EXPECT_STREQ(verdict->virusName, dov_test::kCloudBlackVirusName);
    }
}

TEST_F(ScanTaskTest, AllDrivesTargetWalksTheConfiguredDrives) {
    const std::wstring first = tree_.Write(L"disk1\\one.txt", "1");
    const std::wstring second = tree_.Write(L"disk2\\deep\\two.txt", "2");
    // DOV_FIXED_DRIVES replaces the drive list with the roots given, separated by semicolons. It
    // is cleared after the run so that later tests see the real drives.
    const std::wstring roots = tree_.Path(L"disk1\\") + L";" + tree_.Path(L"disk2\\");
    SetEnvironmentVariableW(L"DOV_FIXED_DRIVES", roots.c_str());
    Dov::DovTask* task = NewTask();
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetAllDrives, 0, L"", 0, 0), S_OK);
    RunToEnd(task);
    SetEnvironmentVariableW(L"DOV_FIXED_DRIVES", nullptr);
    const std::vector<RecordedEvent> ends = OfType(recorder_->Events(), EventType::End);
    ASSERT_EQ(ends.size(), 2u);
    // The roots are walked in the order listed, and b's subfolder deep is walked as well.
    EXPECT_EQ(ends[0].name, first);
    EXPECT_EQ(ends[1].name, second);
}

// Stops the task at its first object and answers the names begun.
std::vector<std::wstring> FirstNames(engine_kit::LoadedEngine& engine, RecordingCallback& recorder, Dov::DovTask* task) {
    // The hook stops the task at the first Begin it sees. The names collected are then usually
    // just that first object, or none if nothing was begun.
    recorder.SetHook([&](const RecordedEvent& event) {
        if (event.type == EventType::Begin) engine.Tasks()->StopTask(task);
    });
    EXPECT_EQ(engine.Tasks()->StartTask(task, 0, 1), S_OK);
    EXPECT_EQ(engine.Tasks()->WaitTask(task, 20000, 0), S_OK);
    std::vector<std::wstring> names;
    for (const RecordedEvent& e : OfType(recorder.Events(), EventType::Begin)) names.push_back(e.name);
    return names;
}

TEST_F(ScanTaskTest, UnderWineTheDriveOfTheWholeUnixTreeIsNoDisk) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto toUnix = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) GTEST_SKIP() << "not under Wine";
    // Every other fixed drive is trusted whole; what is left to walk is a drive that
    // should not be walked.
    ASSERT_EQ(engine_.Config()->SetValue(Dov::kOptionPathFilter, L"1", 1), S_OK);
    ComRef<Dov::IDovItemList> paths;
    ASSERT_EQ(engine_.Platform()->CreateObject(Dov::kPathNameFilterProgId, Dov::IID_IDovPathNameFilter,
                                               reinterpret_cast<void**>(paths.put())),
              S_OK);
    // 255 characters are offered so the drive strings always end with a null.
    wchar_t drives[256] = {};
    GetLogicalDriveStringsW(255, drives);
    // The buffer holds null-terminated roots one after another; an empty string ends the list.
    for (const wchar_t* root = drives; *root != L'\0'; root += wcslen(root) + 1) {
        char* unixName = toUnix(root);
        // Only a drive that maps to the Unix root "/" is left out of the filter. Every other drive
        // becomes trusted, so a walk that begins nothing shows the "/" drive is skipped too.
        const bool wholeTree = unixName != nullptr && std::string(unixName) == "/";
        HeapFree(GetProcessHeap(), 0, unixName);
        if (!wholeTree) {
            ASSERT_EQ(paths->Add(root), S_OK);
        }
    }
    // The filter is saved before the task is created, so that the task reads it.
    ASSERT_EQ(paths->Save(), S_OK);
    Dov::DovTask* task = NewTask();
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetAllDrives, 0, L"", 0, 0), S_OK);
    EXPECT_TRUE(FirstNames(engine_, *recorder_.get(), task).empty());
}

TEST_F(ScanTaskTest, SystemFolderTargetWalksTheSystemFolder) {
    wchar_t system[MAX_PATH];
    // Only the first length characters of the first name are compared, ignoring case. That name is
    // an object inside the system folder, so it has that folder as its prefix.
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    Dov::DovTask* task = NewTask();
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetSystemFolder, 0, nullptr, 0, 0), S_OK);
    const std::vector<std::wstring> names = FirstNames(engine_, *recorder_.get(), task);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(CompareStringOrdinal(names[0].c_str(), static_cast<int>(length), system, static_cast<int>(length), TRUE),
              CSTR_EQUAL);
}

TEST_F(ScanTaskTest, AppendTargetRefusesUnknownTypesAndEmptyPaths) {
    Dov::DovTask* task = NewTask();
    // An unknown target type and an empty folder path are both refused. A memory target with a
    // null path is accepted.
    EXPECT_EQ(engine_.Tasks()->AppendTarget(task, 0x12345, 0, L"C:\\", 0, 0), E_INVALIDARG);
    EXPECT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 0, L"", 0, 0), E_INVALIDARG);
    EXPECT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetMemory, 0, nullptr, 0, 0), S_OK);
    RunToEnd(task);  // memory holds nothing this engine reads
    // Scanning a memory target produces no events at all.
    EXPECT_EQ(recorder_->Count(), 0u);
}

TEST_F(ScanTaskTest, UnreadableFilesAreReportedWithTheirError) {
    const std::wstring locked = tree_.Write(L"scan\\locked.bin", "x");
    // A share mode of 0 makes the engine's own open fail with a sharing violation. The handle
    // stays open until the scan has finished.
    UniqueFileHandle holder(CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"));
    const RecordedEvent* end = EndOf(events, locked);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->resultCode, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    // The failure is reported once in the End's result code and once as a check error.
    EXPECT_EQ(OfType(events, EventType::CheckError).size(), 1u);
}

}  // namespace
}  // namespace zel::test
