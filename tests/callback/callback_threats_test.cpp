// What the engine's events leave in a session: listed threats, counters, file records
// and event-log records, scenario by scenario.
#include "callback_fixture.h"
#include "support/reference_count.h"
#include "callback/event_log_texts.h"
#include "threat_scenarios.h"

namespace zel::test {
namespace {

// Feeds engine events to a callback session and checks what each scenario leaves behind: the
// listed threats and the objects GetThreat hands out, the status and outcome counters, and the
// event-log records with their file, description and action texts. InfectedFile builds a
// threatened file with a process record but no format record; ThreatRecordsTest adds archives
// whose members each carry a threat. The tests vary format records, trust records, cloud verdicts
// and the scanning phase. Several run a scan and then a processing phase, entered with
// SetScanningPhase(0), to show how later events update threats already listed.
FakeRef InfectedFile(const std::wstring& path, const std::wstring& virus) {
    FakeRef file = MakeObject(Dov::kObjectKindFile, path);
    file->info.threatFlag = 1;
    file->SetVirusName(virus);
    SetProcess(*file, 0, 0, path);
    return file;
}

// Loads a log action text by resource id and converts it to UTF-8 for comparison with the log
// records.
std::string Text(UINT id) { return U8(LoadEventLogText(id)); }

class ThreatRecordsTest : public CallbackTest {
protected:
    // An archive with members m1.exe, m2.exe, ... each carrying a threat.
    void ScanArchive(FakeScanObject* archive, int members) {
        // Events run archive begin, then each member's begin and end, then archive end; each
        // member is also stored in memberObjects_ for the fixture's lifetime.
        ASSERT_EQ(events_->OnObjectBegin(archive), 0);
        for (int i = 1; i <= members; ++i) {
            FakeRef member = ThreatenedMember(archive->info.name, L"m" + std::to_wstring(i) + L".exe", L"V" + std::to_wstring(i));
            memberObjects_.push_back(FakeRef::Share(member.get()));
            ASSERT_EQ(events_->OnObjectBegin(member.get()), 0);
            ASSERT_EQ(events_->OnObjectEnd(member.get()), 0);
        }
        ASSERT_EQ(events_->OnObjectEnd(archive), 0);
    }

    // Container format record; as the tests show, a membersComplete of 0 makes the session drop
    // the last collected member, while 1 keeps them all.
    FakeRef Archive(const std::wstring& path, DWORD membersComplete) {
        FakeRef archive = MakeObject(Dov::kObjectKindFile, path);
        archive->info.threatFlag = 1;
        SetFormat(*archive, Dov::kFormatContainer, 0, membersComplete);
        return archive;
    }

    std::vector<FakeRef> memberObjects_;
};

TEST_F(ThreatRecordsTest, SingleObjectThreatIsListedCountedAndLogged) {
    // With auto-clean off and a deleted action, the threat counts as processed successfully and
    // the log carries the delete text.
    query_->SetAutoClean(0);
    FakeRef file = InfectedFile(L"C:\\Data\\\u00c4VIL.EXE", L"Trojan.A");
    SetFormat(*file, Dov::kFormatSingle);
    file->info.actionFlags = Dov::kActionDeleted;
    ScanFile(file.get());

    const ScanSessionStatus status = Status();
    EXPECT_EQ(status.FinishedQuantity, 1u);
    EXPECT_EQ(status.FindThread, 1u);
    EXPECT_EQ(status.ProcessSucced, 1u);
    EXPECT_EQ(status.FoundedThreatsQuantity.at(1), 1u);
    EXPECT_EQ(Outcomes().Processed, 1u);

    Dov::IDovScanObject* threat = nullptr;
    // GetThreat returns the listed object itself with a reference the caller must release; index
    // 1, past the single threat, fails.
    ASSERT_EQ(query_->GetThreat(0, &threat), 0);
    EXPECT_EQ(threat, static_cast<Dov::IDovScanObject*>(file.get()));
    threat->Release();
    EXPECT_EQ(query_->GetThreat(1, &threat), static_cast<HRESULT>(0x80004005));

    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["file"].asString(), "c:\\data\\\xC3\x84vil.exe");  // ASCII letters only lowered
    EXPECT_EQ(log[0]["rdesc"].asString(), "Trojan.A");
    EXPECT_EQ(log[0]["proc"].asString(), Text(IDS_STR_LOG_DELETE));
    EXPECT_EQ(log[0]["msg"].asString(), kTextFound);
    EXPECT_EQ(log[0]["type"].asInt(), 1);
}

TEST_F(ThreatRecordsTest, ArchiveDropsTheLastOfAnIncompleteMemberList) {
    FakeRef archive = Archive(L"c:\\a.zip", 0);
    // Three members with membersComplete 0 leave two in FindThread and the log, while the archive
    // itself is the single listed threat.
    ScanArchive(archive.get(), 3);
    EXPECT_EQ(ThreatCount(), 1u);
    const ScanSessionStatus status = Status();
    EXPECT_EQ(status.FindThread, 2u);
    EXPECT_EQ(status.FinishedQuantity, 3u);  // the members, not the container

    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["file"].asString(), "c:\\a.zip<m1.exe>");
    EXPECT_EQ(log[0]["rdesc"].asString(), "V1");
    EXPECT_EQ(log[1]["rdesc"].asString(), "V2");
    EXPECT_EQ(log[0]["proc"].asString(), Text(IDS_STR_LOG_IGNORE));  // auto-clean: skipped
    EXPECT_EQ(log[0]["msg"].asString(), kTextHandling);
}

TEST_F(ThreatRecordsTest, ContainerOutcomeIsImposedOnItsMembers) {
    FakeRef archive = Archive(L"c:\\a.zip", 1);
    // The archive's restart action and clean-done process flag decide both members' outcome: two
    // reboot cleans and the reboot-delete text in the log.
    archive->info.actionFlags = Dov::kActionAtRestart;
    SetProcess(*archive, 0x1, 0, L"c:\\a.zip");  // clean done: cleaned at restart
    ScanArchive(archive.get(), 2);
    const ProcessResultInfo outcomes = Outcomes();
    EXPECT_EQ(outcomes.RebootClean, 2u);
    EXPECT_EQ(outcomes.Processed, 2u);
    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["proc"].asString(), Text(IDS_STR_LOG_REBOOT_DEL));
}

TEST_F(ThreatRecordsTest, MemberRecordWithoutThreatNameUsesTheArchiveText) {
    FakeRef archive = Archive(L"c:\\a.zip", 1);
    ASSERT_EQ(events_->OnObjectBegin(archive.get()), 0);
    FakeRef member = ThreatenedMember(L"c:\\a.zip", L"m.exe", L"");
    // With no virus name at all, the member's record falls back to the archive text.
    member->info.virusName = nullptr;
    ASSERT_EQ(events_->OnObjectBegin(member.get()), 0);
    ASSERT_EQ(events_->OnObjectEnd(member.get()), 0);
    ASSERT_EQ(events_->OnObjectEnd(archive.get()), 0);
    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["rdesc"].asString(), kTextArchiveVirus);
}

TEST_F(ThreatRecordsTest, CleanArchiveDiscardsItsCollectedMembers) {
    FakeRef archive = Archive(L"c:\\a.zip", 1);
    // Clearing the archive's threat flag makes its end discard the two members collected during
    // it, so nothing is listed or counted.
    archive->info.threatFlag = 0;
    ScanArchive(archive.get(), 2);
    EXPECT_EQ(ThreatCount(), 0u);
    EXPECT_EQ(Status().FindThread, 0u);
    // The next single-object threat does not borrow a discarded member's name.
    FakeRef file = InfectedFile(L"c:\\b.exe", L"B");
    SetFormat(*file, Dov::kFormatSingle);
    ScanFile(file.get());
    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["file"].asString(), "c:\\b.exe");
    EXPECT_EQ(log[0]["rdesc"].asString(), "B");
}

TEST_F(ThreatRecordsTest, InfectedArchiveWithoutMembersIsListedButNotCounted) {
    FakeRef archive = Archive(L"c:\\a.zip", 1);
    // The infected archive is listed as one threat, but with no members there is nothing to count
    // or log.
    ScanArchive(archive.get(), 0);
    EXPECT_EQ(ThreatCount(), 1u);
    EXPECT_EQ(Status().FindThread, 0u);
    EXPECT_TRUE(LogRecords().empty());
}

TEST_F(ThreatRecordsTest, FileWithoutFormatIsRecordedOnlyOnATrustThreat) {
    // Only the trust-threat verdict with a trust record of size 20 lists the file; a fresh session
    // per case keeps the counts apart.
    const struct {
        const char* what;
        DWORD verdict;
        DWORD size;
        uint32_t listed;
    } cases[] = {{"trust threat", 3, 20, 1},          {"trusted", 2, 20, 0},
                 {"wrong size", 2, 19, 0},            {"threat verdict, size 19", 3, 19, 0},
                 {"threat verdict, size 0", 3, 0, 0}, {"threat verdict, size 21", 3, 21, 0}};
    for (const auto& c : cases) {
        ComRef<IZelScanQueryEx> query;
        ASSERT_EQ(ZelScanCallbackEx::CreateInstance(IID_IZelScanQueryEx, reinterpret_cast<void**>(query.put())), 0);
        ComRef<Dov::IDovScanCallBack> events;
        query->QueryInterface(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(events.put()));
        FakeRef file = InfectedFile(L"c:\\t.exe", L"T");
        SetTrust(*file, c.verdict, c.size);
        events->OnObjectBegin(file.get());
        events->OnObjectEnd(file.get());
        uint32_t listed = 0;
        query->GetThreatCount(&listed);
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

// When processed, a file without a format record whose trust record is unreadable (a
// size other than 20) is neither counted nor logged, even with the threat verdict.
TEST_F(ThreatRecordsTest, FileWithAnUnreadableTrustRecordIsNotProcessed) {
    // Phase 0 sends these ends down the processing path.
    query_->SetScanningPhase(0);
    for (DWORD size : {19u, 0u, 21u}) {
        FakeRef file = InfectedFile(L"c:\\t.exe", L"T");
        SetTrust(*file, Dov::kTrustThreat, size);
        EXPECT_EQ(events_->OnObjectEnd(file.get()), 0) << size;
    }
    const ProcessResultInfo outcomes = Outcomes();
    // Summed so that a file landing in any of the three counters fails the check.
    EXPECT_EQ(outcomes.Processed + outcomes.Undisposed + outcomes.Unsuccessed, 0u);
    EXPECT_TRUE(LogRecords().empty());
}

TEST_F(ThreatRecordsTest, StreamWithoutCurrentFileWaitsForTheTargetEnd) {
    FakeRef stream = MakeObject(Dov::kObjectKindMember, L"c:\\dir\\f.txt:evil");
    stream->info.threatFlag = 1;
    stream->SetVirusName(L"S");
    SetProcess(*stream, 0, 0, L"c:\\dir\\f.txt:evil");
    stream->process.memberState = Dov::kMemberStateStream;
    // A stream member ended with no current file is held rather than listed.
    ASSERT_EQ(events_->OnObjectEnd(stream.get()), 0);
    EXPECT_EQ(ThreatCount(), 0u);

    FakeRef target = MakeObject(Dov::kObjectKindTarget, L"c:\\dir");
    target->info.allowedActions = 3;
    target->info.allowedActionsB = 3;
    target->info.contextValue = 7;
    // The target's end lists the held stream, makes it a file object and copies the target's
    // context value and second action set onto it.
    ASSERT_EQ(events_->OnObjectEnd(target.get()), 0);
    EXPECT_EQ(ThreatCount(), 1u);
    EXPECT_EQ(stream->info.kind, static_cast<DWORD>(Dov::kObjectKindFile));
    EXPECT_EQ(stream->info.contextValue, 7u);
    EXPECT_EQ(stream->info.allowedActionsB, 3u);

    FakeRef next = MakeObject(Dov::kObjectKindFile, L"c:\\next.txt");
    ASSERT_EQ(events_->OnObjectBegin(next.get()), 0);  // a current object for the status
    const ScanSessionStatus status = Status();
    EXPECT_EQ(status.FindThread, 1u);
    EXPECT_EQ(status.FinishedQuantity, 1u);
    EXPECT_EQ(LogRecords().size(), 1u);
}

TEST_F(ThreatRecordsTest, CloudContainerBatchRecordsItsInnerItems) {
    // The outer archive has an empty virus name; the inner member links to it through its format
    // record and carries a cloud verdict.
    FakeRef outer = InfectedFile(L"c:\\b.zip", L"");
    FakeRef inner = MakeObject(Dov::kObjectKindMember, L"c:\\b.zip\\<x.exe>");
    inner->info.threatFlag = 1;
    SetProcess(*inner, 0, 0, L"c:\\b.zip\\<x.exe>");
    inner->process.ownName = L"x.exe";
    SetCloud(*inner, 3, 9, L"Cloud.V");
    SetFormat(*inner, Dov::kFormatSingle);
    inner->format.linked = outer;
    Dov::IDovScanObject* batch[] = {outer.get(), inner.get()};
    // One listed threat and one log record for the pair: the inner item, named in readable form
    // with its cloud virus name.
    EXPECT_EQ(net_->OnNetDetectResults(batch, 2), 0);
    EXPECT_EQ(ThreatCount(), 1u);
    EXPECT_EQ(Outcomes().Processed, 1u);
    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["file"].asString(), "c:\\b.zip<x.exe>");
    EXPECT_EQ(log[0]["rdesc"].asString(), "Cloud.V");
    EXPECT_EQ(log[0]["proc"].asString(), Text(IDS_STR_LOG_QUARANTINE_SUCCEED));
    // The same outer item again is dropped.
    EXPECT_EQ(net_->OnNetDetectResults(batch, 2), 0);
    EXPECT_EQ(ThreatCount(), 1u);
}

// Without its container (a null first item) a batch's other items are reported one by
// one; nothing null is listed.
TEST_F(ThreatRecordsTest, CloudBatchWithANullFirstItemListsOnlyItsItems) {
    FakeRef outer = InfectedFile(L"c:\\b.zip", L"");
    FakeRef inner = InfectedFile(L"c:\\b.zip\\<x.exe>", L"Cloud.V");
    inner->process.ownName = L"x.exe";
    SetCloud(*inner, 3, 9, L"Cloud.V");
    SetFormat(*inner, Dov::kFormatSingle);
    inner->format.linked = outer;
    Dov::IDovScanObject* batch[] = {nullptr, inner.get()};
    EXPECT_EQ(net_->OnNetDetectResults(batch, 2), 0);

    ASSERT_EQ(ThreatCount(), 1u);
    ComRef<Dov::IDovScanObject> threat;
    ASSERT_EQ(query_->GetThreat(0, threat.put()), 0);
    // The listed threat is the inner item itself; the null first item is never listed.
    EXPECT_EQ(threat.get(), static_cast<Dov::IDovScanObject*>(inner.get()));
    EXPECT_EQ(Outcomes().Processed, 1u);  // its cloud verdict's status 9
    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["proc"].asString(), kTextFound);
}

// A file whose view comes back empty keeps its index, but no query hands out nothing as
// a threat.
TEST_F(ThreatRecordsTest, GetThreatNeverAnswersAThreatWithoutItsObject) {
    FakeRef file = InfectedFile(L"c:\\a.exe", L"A");
    SetTrust(*file, Dov::kTrustThreat);
    file->FailSlot(3, S_FALSE);  // the view request succeeds without giving a view
    EXPECT_EQ(events_->OnObjectEnd(file.get()), 0);
    ASSERT_EQ(ThreatCount(), 1u);
    Dov::IDovScanObject* threat = nullptr;
    // Index 0 exists, yet the call fails and writes null, so a caller never receives a threat
    // without its object.
    EXPECT_EQ(query_->GetThreat(0, &threat), static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(threat, nullptr);
}

// A single-object threat whose view comes back empty is listed, counted and logged
// through the file object itself; the threat queries pass over the entry that holds no
// object instead of reading through it.
TEST_F(ThreatRecordsTest, AThreatWithoutItsViewIsLoggedAndPassedOverByTheQueries) {
    FakeRef viewless = ThreatenedFile(L"c:\\Single.exe", L"A");
    viewless->FailSlot(3, S_FALSE);  // the view request succeeds without giving a view
    EXPECT_EQ(events_->OnObjectEnd(viewless.get()), 0);
    FakeRef trusted = InfectedFile(L"c:\\trusted.exe", L"T");
    SetTrust(*trusted, Dov::kTrustThreat);
    trusted->FailSlot(3, S_FALSE);
    EXPECT_EQ(events_->OnObjectEnd(trusted.get()), 0);
    FakeRef other = ThreatenedFile(L"c:\\b.exe", L"B");
    ScanFile(other.get());
    ASSERT_EQ(ThreatCount(), 3u);
    EXPECT_EQ(Status().FindThread, 3u);
    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["file"].asString(), "c:\\single.exe");
    EXPECT_EQ(log[0]["rdesc"].asString(), "A");

    FileVirusThreatInfoArray plain;
    ASSERT_EQ(query_->QueryFilevirusThreats(0, 10, &plain), 0);
    ASSERT_EQ(plain.size(), 1u);
    // Only threat 2, the one with a view, is answered; indices 0 and 1 are passed over rather than
    // failing the call.
    EXPECT_EQ(plain[0].FoundThreatIndex, 2u);
    FileVirusThreatInfoExArray extended;
    ASSERT_EQ(query_->QueryFilevirusThreatsEx(0, 10, &extended), 0);
    ASSERT_EQ(extended.size(), 1u);
    EXPECT_EQ(extended[0].FileFullPath, L"c:\\b.exe");
    ThreatProcessResultArray outcomes;
    ASSERT_EQ(query_->QueryThreatProcessResult({0, 1, 2}, &outcomes), 0);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].ThreatIndex, 2u);
}

TEST_F(ThreatRecordsTest, CloudItemsListedOnceAndUpdatedWhenProcessed) {
    query_->SetAutoClean(0);
    FakeRef item = InfectedFile(L"C:\\Cloud.EXE", L"Cloud.A");
    SetCloud(*item, 3, 4, L"Cloud.A");
    Dov::IDovScanObject* batch[] = {item.get()};
    EXPECT_EQ(net_->OnNetDetectResults(batch, 1), 0);

    // Matched to the existing entry regardless of case, so there is still one threat and one
    // processed count.
    FakeRef again = InfectedFile(L"c:\\cloud.exe", L"Cloud.A");  // same name, other case
    SetCloud(*again, 3, 4, L"Cloud.A");
    Dov::IDovScanObject* second[] = {again.get()};
    EXPECT_EQ(net_->OnNetDetectResults(second, 1), 0);
    EXPECT_EQ(ThreatCount(), 1u);
    EXPECT_EQ(Outcomes().Processed, 1u);

    query_->SetScanningPhase(0);
    // In the processing phase a matching cloud item copies its action flags and result code onto
    // the listed object, item, which is a different object from again.
    again->info.actionFlags = Dov::kActionCleaned;
    again->info.resultCode = 5;
    EXPECT_EQ(net_->OnNetDetectResults(second, 1), 0);
    EXPECT_EQ(ThreatCount(), 1u);
    EXPECT_EQ(item->info.actionFlags, static_cast<DWORD>(Dov::kActionCleaned));  // the listed threat took its words
    EXPECT_EQ(item->info.resultCode, 5);
    EXPECT_EQ(Outcomes().Processed, 2u);

    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 2u);
    // The scan-phase record logs the found text in both fields; the processing-phase record logs
    // the handling text in both.
    EXPECT_EQ(log[0]["proc"].asString(), kTextFound);
    EXPECT_EQ(log[0]["msg"].asString(), kTextFound);
    EXPECT_EQ(log[1]["proc"].asString(), kTextHandling);
    EXPECT_EQ(log[1]["msg"].asString(), kTextHandling);
}

TEST_F(ThreatRecordsTest, ProcessingMatchesMemberPathsWithoutCase) {
    FakeRef archive = Archive(L"c:\\a.zip", 1);
    ScanArchive(archive.get(), 3);
    EXPECT_EQ(Outcomes().Processed, 0u);

    query_->SetScanningPhase(0);
    ASSERT_EQ(events_->OnObjectBegin(archive.get()), 0);  // begin does nothing now
    for (int i = 1; i <= 3; ++i) {
        // Upper-case paths still match the members listed during the scan, so all three are
        // processed.
        FakeRef member = ThreatenedMember(L"C:\\A.ZIP", L"M" + std::to_wstring(i) + L".EXE", L"V");
        member->info.actionFlags = Dov::kActionDeleted;
        ASSERT_EQ(events_->OnObjectEnd(member.get()), 0);
    }
    ASSERT_EQ(events_->OnObjectEnd(archive.get()), 0);
    EXPECT_EQ(Outcomes().Processed, 3u);
    const std::vector<Json::Value> log = LogRecords();
    // Three records come from the scan, where all members were kept, and three from processing.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[5]["proc"].asString(), Text(IDS_STR_LOG_DELETE));
    EXPECT_EQ(log[5]["msg"].asString(), kTextHandling);
}

TEST_F(ThreatRecordsTest, ResetSessionForgetsTheThreats) {
    FakeRef file = InfectedFile(L"c:\\a.exe", L"A");
    SetFormat(*file, Dov::kFormatSingle);
    ScanFile(file.get());
    EXPECT_EQ(ThreatCount(), 1u);
    EXPECT_EQ(query_->ResetSession(), 0);
    EXPECT_EQ(ThreatCount(), 0u);
    // After the reset the file's reference count is back to 1, the test's own, so the session has
    // released its reference.
    EXPECT_EQ(ReferencesOf(file), 1);
    EXPECT_EQ(Status().FindThread, 0u);  // no current object: the record is cleared
    EXPECT_EQ(Outcomes().Processed, 0u);
}

}  // namespace
}  // namespace zel::test
