// Status, progress, drive items and sampled names of a session.
#include <atomic>
#include <new>
#include <stdexcept>

#include "callback/sampler_thread.h"
#include "callback_fixture.h"

namespace zel::test {
namespace {

// Drives one callback session through the fixture's query and event interfaces and checks what it
// reports: the status record and its extended form, progress readings for ordinary and full-disk
// scans, the per-drive item list, simple counters, and the names sampled from the current object.
// Files are begun through the engine's begin event, so each reading reflects objects the session
// has seen. Two tests build a fresh session per case so that totals such as scanned bytes start
// from nothing each time. The fixture class adds helpers that read progress and the drive list,
// expecting each query to return 0, and that begin numbered files of a chosen size. The last test
// runs a SamplerThread on its own to show that a pass which throws does not stop later passes.
class SessionStatusTest : public CallbackTest {
protected:
    ScanProgressInfo Progress() {
        ScanProgressInfo progress;
        EXPECT_EQ(query_->QueryProgress(&progress), 0);
        return progress;
    }

    // A file of the given size on disk, begun by the engine.
    void BeginFileOfSize(size_t bytes) {
        // The counter gives each file a distinct name, f0.bin, f1.bin and so on, so repeated calls
        // never overwrite a file already begun.
        const std::wstring name = L"f" + std::to_wstring(files_++) + L".bin";
        folder_.Write(name, std::string(bytes, 'x'));
        FakeRef file = MakeObject(Dov::kObjectKindFile, folder_.File(name));
        // ASSERT inside a void helper returns only from the helper; the calling test keeps running
        // after a failure here.
        ASSERT_EQ(events_->OnObjectBegin(file.get()), 0);
    }

    ScannedObjectItemArray Drives() {
        ScannedObjectItemArray items;
        EXPECT_EQ(query_->QueryScannedObjectItems(&items), 0);
        return items;
    }

    // Number of files begun through BeginFileOfSize in this test; used only to name them.
    int files_ = 0;
};

TEST_F(SessionStatusTest, BeforeTheFirstObjectEverythingIsZero) {
    ScanSessionStatus status;
    // Fields are pre-filled with nonzero values so the checks prove the query overwrites them
    // instead of leaving them as they were.
    status.TotalQuantity = 9;
    status.CurrentTarget.TargetName = L"old";
    // Even with a start time marked, both times read back 0 while no object has begun.
    query_->MarkStartTime();
    ASSERT_EQ(query_->QueryStatus(&status), 0);
    EXPECT_EQ(status.CurrentTarget.TargetName, L"");
    EXPECT_EQ(status.TotalQuantity, 0u);
    EXPECT_EQ(status.SessionStartTime, 0);
    EXPECT_EQ(status.SessionCurrentTime, 0);
    // The threat map carries keys 0, 1 and 2 even before any threat, all zero here, in both the
    // plain and extended forms.
    const IntUIntMap zeros{{0, 0}, {1, 0}, {2, 0}};
    EXPECT_EQ(status.FoundedThreatsQuantity, zeros);
    ScanSessionStatusEx ex;
    ex.SessionStartTimeLow = 5;
    ASSERT_EQ(query_->QueryStatusEx(&ex), 0);
    EXPECT_EQ(ex.SessionStartTimeLow, 0u);
    EXPECT_EQ(ex.FoundedThreatsQuantity, zeros);
    // A null output pointer is refused with a failure code by both forms.
    EXPECT_EQ(query_->QueryStatus(nullptr), static_cast<HRESULT>(0x80004003));
    EXPECT_EQ(query_->QueryStatusEx(nullptr), static_cast<HRESULT>(0x80004003));
}

TEST_F(SessionStatusTest, CurrentTargetTimesAndTheExtendedForm) {
    query_->MarkStartTime();
    // The process record's path, not the object's own name, becomes the target name; the
    // backslashes next to the angle brackets are dropped, so c:\a.zip\<b.exe>\c.txt reads
    // c:\a.zip<b.exe>c.txt.
    FakeRef member = MakeObject(Dov::kObjectKindMember, L"c:\\a.zip\\<b.exe>");
    SetProcess(*member, 0, 0, L"c:\\a.zip\\<b.exe>\\c.txt");
    member->process.memberState = Dov::kMemberStateArchive;
    member->info.threatId = 42;
    ASSERT_EQ(events_->OnObjectBegin(member.get()), 0);

    const ScanSessionStatus status = Status();
    EXPECT_EQ(status.CurrentTarget.TargetName, L"c:\\a.zip<b.exe>c.txt");
    // Target type comes from the object kind, and target id from the object's threat id, 42 here.
    EXPECT_EQ(status.CurrentTarget.TargetType, static_cast<unsigned int>(Dov::kObjectKindMember));
    EXPECT_EQ(status.CurrentTarget.TargetId, 42u);
    EXPECT_GT(status.SessionStartTime, 1700000000);
    EXPECT_GE(status.SessionCurrentTime, status.SessionStartTime);
    EXPECT_EQ(status.SessionEndTime, 0);

    ScanSessionStatusEx ex;
    ASSERT_EQ(query_->QueryStatusEx(&ex), 0);
    // The extended form splits each time into low and high words; a start time of this size fits
    // in the low word, so the high words read 0.
    EXPECT_EQ(ex.SessionStartTimeLow, static_cast<unsigned long>(status.SessionStartTime));
    EXPECT_EQ(ex.SessionStartTimeHigh, 0u);
    EXPECT_EQ(ex.SessionCurrentTimeHigh, 0u);
    EXPECT_EQ(ex.CurrentTarget.TargetName, status.CurrentTarget.TargetName);

    member->process.present = false;  // without a process record the object's own name shows
    EXPECT_EQ(Status().CurrentTarget.TargetName, L"c:\\a.zip\\<b.exe>");
    // An engine call that fails while the status is built makes the whole query return that call's
    // code.
    member->FailSlot(19, E_FAIL);
    ScanSessionStatus failed;
    EXPECT_EQ(query_->QueryStatus(&failed), E_FAIL);
}

TEST_F(SessionStatusTest, ProgressOfAnOrdinaryScan) {
    ScanProgressInfo p = Progress();
    EXPECT_EQ(p.DataProgress, 4294967295u);
    EXPECT_EQ(p.FileProgress, 0u);
    EXPECT_EQ(p.TotalCount, 1u);
    EXPECT_EQ(p.RestTime, 2u);

    // One begun file with no estimate reads 99 file progress, not 100; the 100 comes only with the
    // finished flag below.
    BeginFileOfSize(1);
    EXPECT_EQ(Progress().FileProgress, 99u);
    // Once a total of 4 files is known, 1 begun file gives 1 / 4 = 25 % data progress, while total
    // count still reports files begun, 1.
    query_->SetTotalFileCount(4);
    p = Progress();
    EXPECT_EQ(p.DataProgress, 25u);
    EXPECT_EQ(p.TotalCount, 1u);

    // Finishing forces both percentages to 100 and the rest time to 0, whatever the counts.
    query_->SetFinished(1);
    p = Progress();
    EXPECT_EQ(p.DataProgress, 100u);
    EXPECT_EQ(p.FileProgress, 100u);
    EXPECT_EQ(p.RestTime, 0u);
    EXPECT_EQ(p.TotalCount, 1u);  // files begun
    EXPECT_EQ(query_->QueryProgress(nullptr), static_cast<HRESULT>(0x80004003));
}

TEST_F(SessionStatusTest, FullDiskProgressByBytesThenByTheCountedTotal) {
    // A full-disk scan measures data progress against the used-byte total, 600 here, until a
    // counted file total arrives; an estimate of 0 leaves file progress and total count at 0.
    query_->SetScanType(kFullDiskScanType);
    query_->SetUsedBytes(600);
    query_->SetEstimatedFileCount(0);
    query_->MarkStartTime();
    EXPECT_EQ(Progress().DataProgress, 0u);
    BeginFileOfSize(150);  // a sixth and a half: 40 %
    BeginFileOfSize(0);
    ScanProgressInfo p = Progress();
    EXPECT_EQ(p.DataProgress, 40u);
    EXPECT_EQ(p.FileProgress, 0u);  // no estimate
    EXPECT_EQ(p.TotalCount, 0u);

    // The reading does not fall back to the count's share when the total arrives, and at 11 of 20
    // files it reads 70, above the count's own 55.
    query_->SetTotalFileCount(20);  // 2 of 20 files begun: 10 % when the total arrives
    EXPECT_EQ(Progress().DataProgress, 40u);
    for (int i = 0; i < 9; ++i) BeginFileOfSize(0);  // 11 of 20: 55 %
    EXPECT_EQ(Progress().DataProgress, 70u);
}

// Each case builds its own session and rewrites s.bin, so no earlier case's bytes add to its
// reading; even all 600 of 600 bytes reads 99 until the finished flag is set.
TEST_F(SessionStatusTest, FullDiskBytePercentages) {
    const struct {
        size_t bytes;
        uint32_t running, finished;
    } cases[] = {{100, 33, 100}, {50, 16, 100}, {600, 99, 100}};
    for (const auto& c : cases) {
        ComRef<IZelScanQueryEx> query;
        ASSERT_EQ(ZelScanCallbackEx::CreateInstance(IID_IZelScanQueryEx, reinterpret_cast<void**>(query.put())), 0);
        ComRef<Dov::IDovScanCallBack> events;
        query->QueryInterface(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(events.put()));
        query->SetScanType(kFullDiskScanType);
        query->SetUsedBytes(600);
        folder_.Write(L"s.bin", std::string(c.bytes, 'x'));
        FakeRef file = MakeObject(Dov::kObjectKindFile, folder_.File(L"s.bin"));
        events->OnObjectBegin(file.get());
        ScanProgressInfo p;
        query->QueryProgress(&p);
        EXPECT_EQ(p.DataProgress, c.running) << c.bytes;
        query->SetFinished(1);
        query->QueryProgress(&p);
        EXPECT_EQ(p.DataProgress, c.finished) << c.bytes;
    }
}

// The file estimate plays the part the used-byte total plays for data: 50 of 600 files reads 16,
// 100 of 600 reads 33, and total count reports the estimate itself.
TEST_F(SessionStatusTest, FileEstimateOfAFullDiskScan) {
    query_->SetScanType(kFullDiskScanType);
    query_->SetEstimatedFileCount(600);
    for (int i = 0; i < 50; ++i) BeginFileOfSize(0);
    EXPECT_EQ(Progress().FileProgress, 16u);
    for (int i = 0; i < 50; ++i) BeginFileOfSize(0);
    ScanProgressInfo p = Progress();
    EXPECT_EQ(p.FileProgress, 33u);
    EXPECT_EQ(p.TotalCount, 600u);
}

TEST_F(SessionStatusTest, MoreFilesBegunThanCountedGivesTheCappedRest) {
    BeginFileOfSize(0);
    BeginFileOfSize(0);
    query_->SetTotalFileCount(1);
    // No start time: the rate base is 1970, so the rate is tiny and the rest far negative.
    EXPECT_EQ(Progress().RestTime, 60000u);
}

TEST_F(SessionStatusTest, DriveList) {
    // Letters are upper-cased and duplicates merged regardless of case, so three entries give two
    // items; a drive whose volume is not available starts as done.
    query_->SetDriveList({L"c:\\", L"C:\\", L"Q:\\"});  // Q: does not exist in the prefix
    ScannedObjectItemArray items = Drives();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].DriverName, L"C");
    EXPECT_EQ(items[0].Status, kDriveNotBegun);
    EXPECT_EQ(items[1].DriverName, L"Q");
    EXPECT_EQ(items[1].Status, kDriveDone);

    ZelScanCallbackEx& object = Object();
    // Leading spaces and tabs are skipped when a path's drive letter is found; a path on a drive
    // not in the list and a null path change nothing.
    object.AddDriveScanned(L"  c:\\x", 3);
    object.AddDriveScanned(L"m:\\x", 3);  // not in the list
    object.AddDriveScanned(nullptr, 3);
    object.AddDriveThreats(L"c:\\x", 2);  // not a full-disk scan: ignored
    query_->SetScanType(kFullDiskScanType);
    object.AddDriveThreats(L"\tc:\\x", 2);
    items = Drives();
    EXPECT_EQ(items[0].ScanItems, 3u);
    // Counting scanned items moves a drive from not begun to scanning.
    EXPECT_EQ(items[0].Status, kDriveScanning);
    EXPECT_EQ(items[0].FindThreats, 2u);
    query_->SetScanningPhase(0);
    object.AddDriveThreats(L"c:\\x", 2);  // processing: ignored
    EXPECT_EQ(Drives()[0].FindThreats, 2u);

    // Finishing marks every drive done, and clearing the flag afterwards does not bring a drive
    // back from done.
    query_->SetFinished(1);
    for (const ScannedObjectItem& item : Drives()) EXPECT_EQ(item.Status, kDriveDone);
    query_->SetFinished(0);
    for (const ScannedObjectItem& item : Drives()) EXPECT_EQ(item.Status, kDriveDone);
}

TEST(DriveLetter, OfAPath) {
    // Whitespace before the path is skipped and a letter is upper-cased; only ASCII letters count,
    // so a digit or ä before the colon gives 0, while a UNC path gives its first backslash.
    const struct {
        const wchar_t* path;
        wchar_t letter;
    } cases[] = {{nullptr, 0},     {L"", 0},          {L"   ", 0},       {L"c:\\x", L'C'}, {L"Z:", L'Z'},
                 {L" \td:\\", L'D'}, {L"\\\\srv\\s", L'\\'}, {L"1:\\", 0}, {L"\u00e4:", 0}};
    for (const auto& c : cases) EXPECT_EQ(GetDriveLetter(c.path), c.letter) << (c.path ? c.path : L"(null)");
    // A null root is never available; the C: check expects that volume on the machine running the
    // test.
    EXPECT_FALSE(IsVolumeAvailable(nullptr));
    EXPECT_TRUE(IsVolumeAvailable(L"C:\\"));
}

TEST_F(SessionStatusTest, SimpleSettersAndCounts) {
    // Seeded with 7 so the check proves GetFinished writes 0 rather than leaving the value alone.
    uint32_t value = 7;
    EXPECT_EQ(query_->GetFinished(&value), 0);
    EXPECT_EQ(value, 0u);
    query_->SetFinished(1);
    query_->GetFinished(&value);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(query_->GetProcessedCount(&value), 0);
    EXPECT_EQ(value, 0u);
    // These setters and markers are only checked for returning 0; their effects are not read back
    // here.
    EXPECT_EQ(query_->SetSampleSize(0), 0);
    EXPECT_EQ(query_->SetLaunchWay(3), 0);
    EXPECT_EQ(query_->SetStoppedByUser(1), 0);
    EXPECT_EQ(query_->FinishStatistics(), 0);
    EXPECT_EQ(query_->MarkEndTime(), 0);
    EXPECT_EQ(query_->GetThreatCount(nullptr), static_cast<HRESULT>(0x80004003));
}

TEST_F(SessionStatusTest, SamplerPassesStoreOneNamePerObjectChange) {
    ZelScanCallbackEx& object = Object();
    FakeRef a = MakeObject(Dov::kObjectKindFile, L"c:\\a.txt");
    FakeRef b = MakeObject(Dov::kObjectKindFile, L"c:\\b.txt");
    std::wstring names;
    // The session's own sampler thread may already have stored names; taking them first leaves a
    // known empty buffer.
    query_->TakeScannedObjectNames(&names);  // whatever the thread sampled so far
    events_->OnObjectBegin(a.get());
    // Twenty passes over one object store its name once; a name is stored again only when the
    // current object changes, even back to one already stored.
    for (int pass = 0; pass < 20; ++pass) object.SampleCurrentName();  // one long file
    events_->OnObjectBegin(b.get());
    object.SampleCurrentName();
    events_->OnObjectBegin(a.get());
    object.SampleCurrentName();
    ASSERT_EQ(query_->TakeScannedObjectNames(&names), 0);
    // Names are joined by a newline, with none after the last.
    EXPECT_EQ(names, L"c:\\a.txt\nc:\\b.txt\nc:\\a.txt");
    // Taking empties the buffer, so an immediate second take returns an empty string.
    EXPECT_EQ(query_->TakeScannedObjectNames(&names), 0);
    EXPECT_EQ(names, L"");
    query_->ResetSession();  // no current object: the buffer is emptied by the next pass
    object.SampleCurrentName();
    query_->TakeScannedObjectNames(&names);
    EXPECT_EQ(names, L"");
}

TEST_F(SessionStatusTest, SamplerBufferHoldsTenNames) {
    ZelScanCallbackEx& object = Object();
    std::wstring names;
    std::vector<FakeRef> files;
    for (int i = 0; i < 11; ++i) {
        files.push_back(MakeObject(Dov::kObjectKindFile, L"c:\\" + std::to_wstring(i)));
        events_->OnObjectBegin(files.back().get());
        if (i == 0) query_->TakeScannedObjectNames(&names);  // drop what the thread sampled
        object.SampleCurrentName();
    }
    query_->TakeScannedObjectNames(&names);
    // Eleven objects but ten names: the buffer stops at ten, and c:\10 is not stored until a take
    // makes room.
    EXPECT_EQ(names, L"c:\\0\nc:\\1\nc:\\2\nc:\\3\nc:\\4\nc:\\5\nc:\\6\nc:\\7\nc:\\8\nc:\\9");
    object.SampleCurrentName();
    query_->TakeScannedObjectNames(&names);
    EXPECT_EQ(names, L"c:\\10");  // after a take the current name is stored again
}

TEST_F(SessionStatusTest, SamplerShowsTheReadableContainerName) {
    FakeRef member = MakeObject(Dov::kObjectKindMember, L"c:\\a.zip\\<m.exe>");
    SetProcess(*member, 0, 0, L"c:\\a.zip\\<m.exe>");
    member->process.memberState = Dov::kMemberStateArchive;
    events_->OnObjectBegin(member.get());
    // A member of an archive is sampled in the same readable form as the status target name.
    Object().SampleCurrentName();
    std::wstring names;
    query_->TakeScannedObjectNames(&names);
    EXPECT_EQ(names, L"c:\\a.zip<m.exe>");
}

TEST_F(SessionStatusTest, SamplerThreadSamplesOnItsOwn) {
    FakeRef a = MakeObject(Dov::kObjectKindFile, L"c:\\a.txt");
    events_->OnObjectBegin(a.get());
    std::wstring names;
    // Polls every 10 ms for at most 200 tries, about two seconds, until the background thread has
    // sampled a name by itself.
    for (int wait = 0; wait < 200 && names.empty(); ++wait) {
        Sleep(10);
        query_->TakeScannedObjectNames(&names);
    }
    EXPECT_EQ(names, L"c:\\a.txt");
}

// A pass that throws (an allocation, or any other failure) is skipped: the thread lives
// on and the next pass runs.
TEST(SamplerThreadTest, AFailedPassIsSkippedAndTheNextRuns) {
    std::atomic<int> passes{0};
    // Manual-reset event, created unset and signalled only by the third pass.
    UniqueHandle thirdPass(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    {
        // The pass captures passes and thirdPass by reference; both are declared outside the
        // block, so they outlive the sampler.
        SamplerThread sampler([&] {
            const int pass = ++passes;
            if (pass == 1) throw std::bad_alloc();
            if (pass == 2) throw std::runtime_error("a failing pass");
            SetEvent(thirdPass.get());
        });
        // Waits up to 60 seconds for the third pass; reaching it shows both thrown exceptions were
        // absorbed.
        EXPECT_EQ(WaitForSingleObject(thirdPass.get(), 60000), WAIT_OBJECT_0);
    }
    // Read after the sampler's scope has closed; at least three, since more passes may run before
    // it ends.
    EXPECT_GE(passes.load(), 3);
}

}  // namespace
}  // namespace zel::test
