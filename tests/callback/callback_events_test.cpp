// The callback object's interface table, its life cycle and the engine's event entries.
#include "callback_fixture.h"
#include "module/class_registry.h"
#include "support/reference_count.h"

namespace zel::test {
namespace {

// The object is created through its IUnknown view. The class registry counts it as one more live
// object for as long as any reference to it remains.
TEST(CallbackObject, InterfaceTableAndLiveObjectCount) {
    const LONG before = ClassRegistry::Instance().LiveObjects();
    ComRef<IUnknown> unknown;
    ASSERT_EQ(ZelScanCallbackEx::CreateInstance(IID_IUnknown, reinterpret_cast<void**>(unknown.put())), 0);
    EXPECT_EQ(ClassRegistry::Instance().LiveObjects(), before + 1);

    void* scan = nullptr;
    void* query = nullptr;
    void* queryEx = nullptr;
    void* net = nullptr;
    ASSERT_EQ(unknown->QueryInterface(Dov::IID_IDovScanCallBack, &scan), 0);
    ASSERT_EQ(unknown->QueryInterface(IID_IZelScanQuery, &query), 0);
    ASSERT_EQ(unknown->QueryInterface(IID_IZelScanQueryEx, &queryEx), 0);
    ASSERT_EQ(unknown->QueryInterface(Dov::IID_IDovNetDetectCallBack, &net), 0);
    // The IUnknown pointer is the scan-callback view. The query and extended-query views share one
    // address, while the net and query views each sit at an address other than the scan view's.
    EXPECT_EQ(static_cast<void*>(unknown.get()), scan);  // IUnknown is the scan view
    EXPECT_EQ(query, queryEx);
    EXPECT_NE(net, scan);
    EXPECT_NE(query, scan);
    // Each successful QueryInterface added a reference, so all four are released here. Without
    // this, the AddRef below would not answer 2.
    static_cast<IUnknown*>(scan)->Release();
    static_cast<IUnknown*>(query)->Release();
    static_cast<IUnknown*>(queryEx)->Release();
    static_cast<IUnknown*>(net)->Release();

    // The out pointer is seeded non-null, so the check below proves that a refused QueryInterface
    // clears it.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(Dov::IID_IDovProcessInfo, &other), static_cast<HRESULT>(0x80004002));
    EXPECT_EQ(other, nullptr);
    // With the four views released, only `unknown` holds the object. AddRef therefore answers 2,
    // and Release brings the count back to 1.
    EXPECT_EQ(unknown->AddRef(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    // Dropping the last reference destroys the object, and the registry's live count returns to
    // its value from before creation.
    unknown.reset();
    EXPECT_EQ(ClassRegistry::Instance().LiveObjects(), before);
}

TEST(CallbackObject, FailedCreationLeavesNothing) {
    const LONG before = ClassRegistry::Instance().LiveObjects();
    void* out = reinterpret_cast<void*>(1);
    // Creating for an interface the object lacks answers the same code as a refused
    // QueryInterface, nulls the out pointer and leaves no live object behind.
    EXPECT_EQ(ZelScanCallbackEx::CreateInstance(Dov::IID_IDovFileFormat, &out), static_cast<HRESULT>(0x80004002));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ClassRegistry::Instance().LiveObjects(), before);
}

TEST_F(CallbackTest, ScanErrorNeedsACurrentObject) {
    const HRESULT sessionError = Dov::kSessionScanErrorCode;
    // Before any object begins, even the session error code is ignored, so the status error stays
    // 0.
    EXPECT_EQ(events_->OnScanError(sessionError, 0, 0, 0, 0), 0);
    EXPECT_EQ(Status().ErrCode, 0);

    FakeRef file = MakeObject(Dov::kObjectKindFile, L"c:\\a.txt");
    ASSERT_EQ(events_->OnObjectBegin(file.get()), 0);
    // Any other error during an object goes only to that object's result code. The session code is
    // stored both on the object and in the status.
    EXPECT_EQ(events_->OnScanError(static_cast<HRESULT>(0x80004005), 0, 0, 0, 0), 0);
    EXPECT_EQ(file->info.resultCode, static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(Status().ErrCode, 0);
    EXPECT_EQ(events_->OnScanError(sessionError, 0, 0, 0, 0), 0);
    EXPECT_EQ(Status().ErrCode, sessionError);
    EXPECT_EQ(file->info.resultCode, sessionError);
}

TEST_F(CallbackTest, ObjectErrorIsHandedToTheCurrentObject) {
    FakeRef file = MakeObject(Dov::kObjectKindFile, L"c:\\a.txt");
    ASSERT_EQ(events_->OnObjectBegin(file.get()), 0);
    FakeRef failing = MakeObject(Dov::kObjectKindFile, L"c:\\b.txt");
    failing->info.resultCode = Dov::kSessionScanErrorCode;
    // The failing object is not the current one, yet its session error code still reaches the
    // status error.
    EXPECT_EQ(events_->CheckObjectError(failing.get()), 0);
    EXPECT_EQ(Status().ErrCode, Dov::kSessionScanErrorCode);
    failing->info.size = 70;  // unreadable: no effect
    file->info.resultCode = 0;
    // The recheck leaves the current object's result code at 0.
    EXPECT_EQ(events_->RecheckObjectError(failing.get()), 0);
    EXPECT_EQ(file->info.resultCode, 0);
}

TEST_F(CallbackTest, IgnoredObjectChangesNothing) {
    FakeRef file = MakeObject(Dov::kObjectKindFile, L"c:\\a.txt");
    // The ignore flag outweighs both the threat flag and the restart flag. Nothing is counted
    // finished, and no reboot is asked for.
    file->info.actionFlags = Dov::kActionIgnore | Dov::kActionAtRestart;
    file->info.threatFlag = 1;
    ScanFile(file.get());
    EXPECT_EQ(Status().FinishedQuantity, 0u);
    EXPECT_EQ(query_->GetNeedReboot(), 0u);
}

TEST_F(CallbackTest, NeedRebootByKind) {
    const struct {
        const char* what;
        DWORD kind;
        DWORD threat;
        uint32_t reboot;
    } cases[] = {
        {"member without threat", Dov::kObjectKindMember, 0, 0},
        {"file", Dov::kObjectKindFile, 0, 1},
        {"target end", Dov::kObjectKindTarget, 0, 1},
        {"other kind", 0x10001, 0, 1},
    };
    // Each case builds a fresh callback object, so a reboot need left by one case cannot carry
    // into the next.
    for (const auto& c : cases) {
        ComRef<IZelScanQueryEx> query;
        ASSERT_EQ(ZelScanCallbackEx::CreateInstance(IID_IZelScanQueryEx, reinterpret_cast<void**>(query.put())), 0);
        ComRef<Dov::IDovScanCallBack> events;
        query->QueryInterface(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(events.put()));
        FakeRef object = MakeObject(c.kind, L"c:\\a.txt");
        object->info.threatFlag = c.threat;
        object->info.actionFlags = Dov::kActionAtRestart;
        // OnObjectEnd is called with no OnObjectBegin before it. Of these kinds, only a member
        // without a threat leaves the reboot need at 0.
        EXPECT_EQ(events->OnObjectEnd(object.get()), 0) << c.what;
        EXPECT_EQ(query->GetNeedReboot(), c.reboot) << c.what;
    }
}

TEST_F(CallbackTest, ProcessingPhaseBeginReadsNothing) {
    // In phase 0, OnObjectBegin reads nothing from the object, so both the failing slot and a null
    // object answer 0. In phase 1, the same failing slot surfaces as E_FAIL.
    query_->SetScanningPhase(0);
    FakeRef file = MakeObject(Dov::kObjectKindFile, L"c:\\a.txt");
    file->FailSlot(5, E_FAIL);
    EXPECT_EQ(events_->OnObjectBegin(file.get()), 0);
    EXPECT_EQ(events_->OnObjectBegin(nullptr), 0);
    query_->SetScanningPhase(1);
    EXPECT_EQ(events_->OnObjectBegin(file.get()), E_FAIL);
}

TEST_F(CallbackTest, StreamMemberGetsEveryActionAllowed) {
    FakeRef file = MakeObject(Dov::kObjectKindFile, L"c:\\a.txt");
    ASSERT_EQ(events_->OnObjectBegin(file.get()), 0);
    // A member with memberState 1, begun inside a file, gets all sixteen low action bits allowed
    // and becomes the status's current target.
    FakeRef stream = MakeObject(Dov::kObjectKindMember, L"c:\\a.txt:ads");
    SetProcess(*stream, 0, 0, L"c:\\a.txt:ads");
    stream->process.memberState = 1;
    EXPECT_EQ(events_->OnObjectBegin(stream.get()), 0);
    EXPECT_EQ(stream->info.allowedActions, 0xFFFFu);
    EXPECT_EQ(Status().CurrentTarget.TargetName, L"c:\\a.txt:ads");
}

TEST_F(CallbackTest, FullDiskDrivesFollowTheFilesBegun) {
    TestFolder other(L"drive");
    query_->SetScanType(kFullDiskScanType);
    // Two drive letters of the prefix: C: and Z: always exist under Wine.
    query_->SetDriveList({L"C:\\", L"Z:\\"});
    FakeRef c1 = MakeObject(Dov::kObjectKindFile, L"c:\\one.txt");
    FakeRef z1 = MakeObject(Dov::kObjectKindFile, L"Z:\\two.txt");
    // In a full-disk scan, the first file on C: marks C: as scanning while Z: stays not begun. The
    // first file on Z: then marks C: done and Z: scanning.
    ASSERT_EQ(events_->OnObjectBegin(c1.get()), 0);
    ScannedObjectItemArray items;
    query_->QueryScannedObjectItems(&items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Status, kDriveScanning);
    EXPECT_EQ(items[1].Status, kDriveNotBegun);
    ASSERT_EQ(events_->OnObjectBegin(z1.get()), 0);
    query_->QueryScannedObjectItems(&items);
    EXPECT_EQ(items[0].Status, kDriveDone);
    EXPECT_EQ(items[1].Status, kDriveScanning);
}

TEST_F(CallbackTest, OtherScansNeverChangeDriveStates) {
    query_->SetDriveList({L"C:\\"});
    FakeRef c1 = MakeObject(Dov::kObjectKindFile, L"c:\\one.txt");
    // Without the full-disk scan type, beginning a file on a listed drive leaves that drive not
    // begun.
    ASSERT_EQ(events_->OnObjectBegin(c1.get()), 0);
    ScannedObjectItemArray items;
    query_->QueryScannedObjectItems(&items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Status, kDriveNotBegun);
}

TEST_F(CallbackTest, WhiteVerdictBatchRecordsNothing) {
    FakeRef item = MakeObject(Dov::kObjectKindFile, L"c:\\a.exe");
    item->info.threatFlag = 1;
    SetCloud(*item, 2, 5, L"Cloud.X");
    Dov::IDovScanObject* batch[] = {item.get()};
    // With these cloud values, the batch lists no threat and counts nothing as processed.
    EXPECT_EQ(net_->OnNetDetectResults(batch, 1), 0);
    EXPECT_EQ(ThreatCount(), 0u);
    EXPECT_EQ(Outcomes().Processed, 0u);
    // The queued, progress and failed entries each answer 0 here.
    EXPECT_EQ(net_->OnNetDetectQueued(3), 0);
    EXPECT_EQ(net_->OnNetDetectProgress(1, 2), 0);
    EXPECT_EQ(net_->OnNetDetectFailed(1, 2), 0);
}

TEST_F(CallbackTest, ReleaseDuringASamplerWaitEndsTheThread) {
    FakeRef file = MakeObject(Dov::kObjectKindFile, L"c:\\a.txt");
    ASSERT_EQ(events_->OnObjectBegin(file.get()), 0);
    // The short sleep lets the object's thread reach its wait while a file is current. Then every
    // view is released.
    Sleep(20);
    events_.reset();
    query_.reset();
    net_.reset();
    // Every reference the object held on the engine object is gone with it.
    EXPECT_EQ(ReferencesOf(file), 1);
}

}  // namespace
}  // namespace zel::test
