// The kit's fake engine object behaves as the engine's objects do, and fails where told.
#include <gtest/gtest.h>

#include "support/engine_kit/fake_scan_object.h"
#include "support/reference_count.h"
#include "support/slot_call.h"

namespace zel::test {
namespace {

using engine_kit::FakeScanObject;

// Builds a member object with a process record, then checks the words GetInfo hands out, two
// setters called by slot number, the process record's answers, an absent record and the shared
// reference count.
TEST(FakeScanObject, AnswersItsWordsRecordsAndViewLikeAnEngineObject) {
    auto object = FakeScanObject::Make(Dov::kObjectKindMember, L"C:\\a.zip\\<x.txt>");
    object->process.present = true;
    object->process.SetPath(L"C:\\a.zip\\<x.txt>");
    // The container is set in upper case while IsMemberOf is later asked in lower case, so the
    // match below shows that case is ignored.
    object->process.container = L"C:\\A.ZIP";
    object->process.memberState = Dov::kMemberStateArchive;
    object->process.ownName = L"x.txt";

    const Dov::ScanObjectInfo* info = nullptr;
    ASSERT_EQ(object->GetInfo(&info), S_OK);
    EXPECT_EQ(info->size, sizeof(void*) == 4 ? 72u : 88u);  // eighteen words; the two texts are pointers
    EXPECT_EQ(info->kind, Dov::kObjectKindMember);
    EXPECT_STREQ(info->name, L"C:\\a.zip\\<x.txt>");

    // Slot numbers as another module calls them.
    EXPECT_EQ(CallSlot(object.get(), 13, DWORD{0xFFFF}), S_OK);
    // Slot 13 writes the allowedActions word of the same record GetInfo returned, so the earlier
    // pointer sees the new value without another GetInfo.
    EXPECT_EQ(info->allowedActions, 0xFFFFu);
    // Slot 6 is SetInfo, taking kind, a reserved word, then the name; the object keeps the name's
    // text, so info->name stays readable.
    EXPECT_EQ(CallSlot(object.get(), 6, DWORD{Dov::kObjectKindFile}, DWORD{0}, L"C:\\a.zip"), S_OK);
    EXPECT_EQ(info->kind, Dov::kObjectKindFile);
    EXPECT_STREQ(info->name, L"C:\\a.zip");
    // Both setter calls are logged in call order, with slot 13 first.
    ASSERT_EQ(object->setterCalls.size(), 2u);
    EXPECT_EQ(object->setterCalls[0].slot, 13);

    ComRef<Dov::IDovProcessInfo> process;
    ASSERT_EQ(object->QueryRecord(Dov::IID_IDovProcessInfo, reinterpret_cast<void**>(process.put()), 0), S_OK);
    ASSERT_TRUE(process);
    BOOL inside = FALSE;
    EXPECT_EQ(process->IsMemberOf(L"c:\\a.zip", &inside), S_OK);
    EXPECT_TRUE(inside);
    // askedContainers keeps the name exactly as passed, not case-folded.
    EXPECT_EQ(object->process.askedContainers, (std::vector<std::wstring>{L"c:\\a.zip"}));
    wchar_t* name = nullptr;
    ASSERT_EQ(process->GetOwnName(&name), S_OK);
    EXPECT_STREQ(name, L"x.txt");
    // The test frees the returned name with CoTaskMemFree, so the caller owns the string
    // GetOwnName hands out.
    CoTaskMemFree(name);

    // A record that is not present: no holder, and no failure.
    ComRef<IUnknown> none;
    // The cloud record was never marked present, so QueryRecord succeeds and leaves the out
    // pointer null.
    EXPECT_EQ(object->QueryRecord(Dov::IID_IDovCloudVerdict, reinterpret_cast<void**>(none.put()), 0), S_OK);
    EXPECT_FALSE(none);

    // Holders share the object's count: the object lives while a holder is held.
    const LONG before = ReferencesOf(object);
    ComRef<Dov::IDovProcessInfo> second = process;
    EXPECT_EQ(ReferencesOf(object), before + 1);
}

// Checks per-slot failure codes on the object and on a record holder, clearing a code with 0, a
// null record from a successful GetInfo, and a view that is another object.
TEST(FakeScanObject, FailsTheSlotsItIsToldTo) {
    auto object = FakeScanObject::Make(Dov::kObjectKindFile, L"C:\\f.exe");
    object->format.present = true;
    auto linked = FakeScanObject::Make(Dov::kObjectKindFile, L"C:\\outer.zip");
    object->format.linked = linked;
    // Slot 5 of the object is GetInfo; slot 13 of the format holder is GetLinkedObject.
    object->FailSlot(5, E_ACCESSDENIED);
    object->format.FailSlot(13, E_OUTOFMEMORY);

    const Dov::ScanObjectInfo* info = nullptr;
    EXPECT_EQ(object->GetInfo(&info), E_ACCESSDENIED);
    ComRef<Dov::IDovFileFormat> format;
    ASSERT_EQ(object->QueryRecord(Dov::IID_IDovFileFormat, reinterpret_cast<void**>(format.put()), 0), S_OK);
    ComRef<Dov::IDovScanObject> out;
    EXPECT_EQ(format->GetLinkedObject(out.put()), E_OUTOFMEMORY);
    // Setting the code back to 0 lets the slot work again.
    object->format.FailSlot(13, 0);
    ASSERT_EQ(format->GetLinkedObject(out.put()), S_OK);
    EXPECT_EQ(out.get(), static_cast<Dov::IDovScanObject*>(linked.get()));

    object->format.nullRecord = true;
    // The out pointer starts non-null so that the null after the call proves GetInfo wrote it.
    const Dov::FileFormatRecord* record = reinterpret_cast<const Dov::FileFormatRecord*>(1);
    EXPECT_EQ(format->GetInfo(&record), S_OK);
    EXPECT_EQ(record, nullptr);

    // A view of another object, as an engine may answer.
    auto other = FakeScanObject::Make(Dov::kObjectKindFile, L"C:\\view");
    object->view = other;
    ComRef<Dov::IDovScanTarget> view;
    ASSERT_EQ(object->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(view.put())), S_OK);
    EXPECT_EQ(view.get(), static_cast<Dov::IDovScanTarget*>(other.get()));
    // The same view is still set, yet a request for IUnknown is refused.
    EXPECT_EQ(object->GetView(IID_IUnknown, reinterpret_cast<void**>(view.put())), E_NOINTERFACE);
}

}  // namespace
}  // namespace zel::test
