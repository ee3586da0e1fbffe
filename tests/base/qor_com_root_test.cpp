// The reference-counting root: one count for every view, the module's live count raised
// by the first reference and lowered only after the destructor ran, and the interface
// table of an object that lists its views.
#include <gtest/gtest.h>

#include "base/qor_com_root.h"
#include "com_probe.h"
#include "support/reference_count.h"

namespace zel::test {
namespace {

// The live count rises at Make and stays up while any view holds the object. The destructor still
// sees before + 1, so the count falls only after the destructor has run.
TEST(ComRoot, TheModuleCountsAnObjectUntilItsDestructorHasRun) {
    const LONG before = ModuleLiveObjects::Count();
    LONG liveInDestructor = 0;
    {
        ComRef<CountedProbe> probe = CountedProbe::Make(&liveInDestructor);
        EXPECT_EQ(ModuleLiveObjects::Count(), before + 1);
        // The copy into second raises the shared count, so resetting probe leaves the object alive
        // with one reference.
        ComRef<IProbeSecond> second(probe);
        probe.reset();
        EXPECT_EQ(ModuleLiveObjects::Count(), before + 1) << "a view still holds it";
    }
    EXPECT_EQ(liveInDestructor, before + 1);
    EXPECT_EQ(ModuleLiveObjects::Count(), before);
}

// Objects counted with UncountedRefCnt never enter the module count, so even the destructor sees
// it unchanged.
TEST(ComRoot, UncountedObjectsLeaveTheModuleCountAlone) {
    const LONG before = ModuleLiveObjects::Count();
    LONG liveInDestructor = 0;
    {
        const ComRef<UncountedProbe> probe = UncountedProbe::Make(&liveInDestructor);
        EXPECT_EQ(ModuleLiveObjects::Count(), before);
    }
    EXPECT_EQ(liveInDestructor, before);
    EXPECT_EQ(ModuleLiveObjects::Count(), before);
}

// A listed view is answered with its own pointer plus one reference. An unlisted IID answers
// E_NOINTERFACE and writes null, and a null out answers E_POINTER.
TEST(ComRoot, QueryInterfaceAnswersTheListedViewsWithAReference) {
    const ComRef<UncountedProbe> probe = UncountedProbe::Make();
    IUnknown* unknown = static_cast<IProbeFirst*>(probe.get());
    struct Case {
        const char* what;
        const IID& iid;
        HRESULT code;
        void* view;
    } cases[] = {
        {"IUnknown is the first view", IID_IUnknown, S_OK, static_cast<IProbeFirst*>(probe.get())},
        {"first", kIID_IProbeFirst, S_OK, static_cast<IProbeFirst*>(probe.get())},
        {"second", kIID_IProbeSecond, S_OK, static_cast<IProbeSecond*>(probe.get())},
        {"absent", kIID_IProbeAbsent, E_NOINTERFACE, nullptr},
    };
    for (const Case& c : cases) {
        // Starting at 1 proves that a failed query wrote null rather than leaving the out
        // untouched.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(unknown->QueryInterface(c.iid, &out), c.code) << c.what;
        EXPECT_EQ(out, c.view) << c.what;
        EXPECT_EQ(ReferencesOf(probe), c.view != nullptr ? 2 : 1) << c.what;
        // Releases the reference the query added, so every case starts again at count 1.
        if (out != nullptr) static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// Both views share one count, so it goes 1 → 2 → 3 → 2 → 1 whichever view makes the call.
TEST(ComRoot, AddRefAndReleaseOfEveryViewCountOnce) {
    const ComRef<UncountedProbe> probe = UncountedProbe::Make();
    IProbeFirst* first = probe.get();
    IProbeSecond* second = probe.get();
    EXPECT_EQ(first->AddRef(), 2u);
    EXPECT_EQ(second->AddRef(), 3u);
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(second->Release(), 1u);
}

// An owner with a record view of its own that shares the owner's count.
class Owner;
class Record final : public OwnedView<IProbeSecond, Owner> {
public:
    using OwnedView<IProbeSecond, Owner>::OwnedView;
    int STDMETHODCALLTYPE Second() override { return 2; }
};
class Owner final : public BasicComObject<UncountedRefCnt, Owner, IProbeFirst> {
public:
    void* FindInterface(REFIID iid) {
        return iid == IID_IUnknown || iid == kIID_IProbeFirst ? static_cast<IProbeFirst*>(this) : nullptr;
    }
    int STDMETHODCALLTYPE First() override { return 1; }
    // record is constructed with its owner and the IID it answers to, and its AddRef and Release
    // act on the owner's count.
    Record record{*this, kIID_IProbeSecond};
};

// Sharing the record raises the owner's count. The record's QueryInterface answers itself for
// IUnknown and its own IID, but not the owner's IProbeFirst, and writes null when it refuses.
TEST(ComRoot, AnOwnedViewSharesItsOwnersCount) {
    const ComRef<Owner> owner = Owner::Make();
    ComRef<IProbeSecond> record = ComRef<IProbeSecond>::Share(&owner->record);
    EXPECT_EQ(ReferencesOf(owner), 2);

    void* out = nullptr;
    EXPECT_EQ(record->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IProbeSecond*>(&owner->record)) << "the view answers as itself";
    EXPECT_EQ(ReferencesOf(owner), 3);
    static_cast<IUnknown*>(out)->Release();
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(record->QueryInterface(kIID_IProbeFirst, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // Dropping the record's reference returns the owner to the one held by owner.
    record.reset();
    EXPECT_EQ(ReferencesOf(owner), 1);
}

}  // namespace
}  // namespace zel::test
