// The engine interfaces keep the published slot numbers: each operation, called by its
// number through the object's table, reaches the method of that name.
#include "engine/dov_engine.h"

#include <gtest/gtest.h>

#include "support/slot_call.h"

namespace {

using zel::test::CallSlot;

// Every method answers its own slot number.
template <class Interface>
struct SlotEcho : Interface {
    // The three base slots answer 0, 1 and 2, so a call that lands on them by mistake shows up as
    // a wrong number.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return 0; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 2; }
};

// Each override returns its own slot number; slots 4, 7, 8, 9, 14 and 18 are left without one and
// must answer E_NOTIMPL.
struct ScanObjectEcho : SlotEcho<Dov::IDovScanTarget> {
    HRESULT STDMETHODCALLTYPE GetView(REFIID, void**) override { return 3; }
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::ScanObjectInfo**) override { return 5; }
    HRESULT STDMETHODCALLTYPE SetInfo(DWORD, DWORD, const wchar_t*) override { return 6; }
    HRESULT STDMETHODCALLTYPE SetResultCode(HRESULT, DWORD) override { return 10; }
    HRESULT STDMETHODCALLTYPE SetHoldValue(DWORD) override { return 11; }
    HRESULT STDMETHODCALLTYPE SetContextValue(DWORD) override { return 12; }
    HRESULT STDMETHODCALLTYPE SetAllowedActions(DWORD) override { return 13; }
    HRESULT STDMETHODCALLTYPE SetAllowedActionsB(DWORD) override { return 15; }
    HRESULT STDMETHODCALLTYPE SetSkipBits(DWORD) override { return 16; }
    HRESULT STDMETHODCALLTYPE SetActionFlags(DWORD) override { return 17; }
    HRESULT STDMETHODCALLTYPE QueryRecord(REFIID, void**, DWORD) override { return 19; }
};

// Slot 3 reaches GetView, while slot 4 has no override here and is expected to answer E_NOTIMPL.
TEST(EngineInterfaceSlots, ScanObjectSlotsHoldTheirNumbers) {
    ScanObjectEcho object;
    void* out = nullptr;
    const Dov::ScanObjectInfo* info = nullptr;
    // CallSlot calls the given table entry with the arguments that follow, which are typed to
    // match the method expected there.
    EXPECT_EQ(CallSlot(&object, 3, &Dov::IID_IDovScanTarget, &out), 3);
    EXPECT_EQ(CallSlot(&object, 4), E_NOTIMPL);
    EXPECT_EQ(CallSlot(&object, 5, &info), 5);
    EXPECT_EQ(CallSlot(&object, 6, DWORD{0x10005}, DWORD{0}, L"x"), 6);
    EXPECT_EQ(CallSlot(&object, 10, HRESULT{0}, DWORD{0}), 10);
    // Every one of these slots takes a single DWORD.
    for (int slot : {11, 12, 13, 15, 16, 17}) EXPECT_EQ(CallSlot(&object, slot, DWORD{0}), slot);
    // Called with no arguments; only the E_NOTIMPL answer is checked.
    for (int slot : {7, 8, 9, 14, 18}) EXPECT_EQ(CallSlot(&object, slot), E_NOTIMPL);
    EXPECT_EQ(CallSlot(&object, 19, &Dov::IID_IDovProcessInfo, &out, DWORD{0}), 19);
}

// In every record holder GetInfo sits at slot 5; here the member slots follow at 14, 15 and 16.
struct ProcessInfoEcho : SlotEcho<Dov::IDovProcessInfo> {
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::ProcessInfoRecord**) override { return 5; }
    HRESULT STDMETHODCALLTYPE IsMemberOf(const wchar_t*, BOOL*) override { return 14; }
    HRESULT STDMETHODCALLTYPE GetMemberState(DWORD*) override { return 15; }
    HRESULT STDMETHODCALLTYPE GetOwnName(wchar_t**) override { return 16; }
};

// FileFormat's linked object sits at 13, with nothing overridden between slot 5 and slot 13.
struct FileFormatEcho : SlotEcho<Dov::IDovFileFormat> {
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::FileFormatRecord**) override { return 5; }
    HRESULT STDMETHODCALLTYPE GetLinkedObject(Dov::IDovScanObject**) override { return 13; }
};

struct TrustEcho : SlotEcho<Dov::IDovTrustInfo> {
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::TrustInfoRecord**) override { return 5; }
};

struct CloudEcho : SlotEcho<Dov::IDovCloudVerdict> {
    HRESULT STDMETHODCALLTYPE GetInfo(const Dov::CloudVerdictRecord**) override { return 5; }
};

// Pointer parameters all get &out whatever the pointee's type, because only the returned slot
// number is checked.
TEST(EngineInterfaceSlots, RecordHolderSlotsHoldTheirNumbers) {
    void* out = nullptr;
    ProcessInfoEcho process;
    EXPECT_EQ(CallSlot(&process, 5, &out), 5);
    EXPECT_EQ(CallSlot(&process, 14, L"c:\\a.zip", &out), 14);
    EXPECT_EQ(CallSlot(&process, 15, &out), 15);
    EXPECT_EQ(CallSlot(&process, 16, &out), 16);
    FileFormatEcho format;
    EXPECT_EQ(CallSlot(&format, 5, &out), 5);
    EXPECT_EQ(CallSlot(&format, 13, &out), 13);
    TrustEcho trust;
    EXPECT_EQ(CallSlot(&trust, 5, &out), 5);
    CloudEcho cloud;
    EXPECT_EQ(CallSlot(&cloud, 5, &out), 5);
}

// The error report is slot 3, and the four object events follow at slots 4 to 7.
struct ScanCallbackEcho : SlotEcho<Dov::IDovScanCallBack> {
    HRESULT STDMETHODCALLTYPE OnScanError(HRESULT, DWORD, DWORD, DWORD, DWORD) override { return 3; }
    HRESULT STDMETHODCALLTYPE OnObjectBegin(Dov::IDovScanObject*) override { return 4; }
    HRESULT STDMETHODCALLTYPE OnObjectEnd(Dov::IDovScanObject*) override { return 5; }
    HRESULT STDMETHODCALLTYPE CheckObjectError(Dov::IDovScanObject*) override { return 6; }
    HRESULT STDMETHODCALLTYPE RecheckObjectError(Dov::IDovScanObject*) override { return 7; }
};

struct NetDetectEcho : SlotEcho<Dov::IDovNetDetectCallBack> {
    HRESULT STDMETHODCALLTYPE OnNetDetectQueued(DWORD) override { return 3; }
    HRESULT STDMETHODCALLTYPE OnNetDetectProgress(DWORD, DWORD) override { return 4; }
    HRESULT STDMETHODCALLTYPE OnNetDetectResults(Dov::IDovScanObject**, DWORD) override { return 5; }
    HRESULT STDMETHODCALLTYPE OnNetDetectFailed(DWORD, DWORD) override { return 6; }
};

TEST(EngineInterfaceSlots, CallbackSlotsHoldTheirNumbers) {
    ScanCallbackEcho scan;
    void* object = nullptr;
    // OnScanError takes an HRESULT and four DWORDs; the other four slots take one object pointer,
    // passed as null.
    EXPECT_EQ(CallSlot(&scan, 3, HRESULT{1}, DWORD{0}, DWORD{0}, DWORD{0}, DWORD{0}), 3);
    for (int slot : {4, 5, 6, 7}) EXPECT_EQ(CallSlot(&scan, slot, object), slot);
    NetDetectEcho net;
    EXPECT_EQ(CallSlot(&net, 3, DWORD{0}), 3);
    EXPECT_EQ(CallSlot(&net, 4, DWORD{0}, DWORD{0}), 4);
    EXPECT_EQ(CallSlot(&net, 5, object, DWORD{0}), 5);
    EXPECT_EQ(CallSlot(&net, 6, DWORD{0}, DWORD{0}), 6);
}

// Init and Uninit sit at slots 3 and 4; CreateObject and GetComponent come after a gap, at slots 8
// and 9.
struct PlatformEcho : SlotEcho<Dov::IDovPlatform> {
    HRESULT STDMETHODCALLTYPE Init(DWORD, DWORD, DWORD, DWORD) override { return 3; }
    HRESULT STDMETHODCALLTYPE Uninit(DWORD) override { return 4; }
    HRESULT STDMETHODCALLTYPE CreateObject(const char*, REFIID, void**) override { return 8; }
    HRESULT STDMETHODCALLTYPE GetComponent(REFIID, void**) override { return 9; }
};

// The task methods start at slot 7, with gaps at 10, 15, 21 and 23 where no override is given.
struct TaskManagerEcho : SlotEcho<Dov::IDovTaskManager> {
    HRESULT STDMETHODCALLTYPE CreateTask(Dov::DovTask**, DWORD, const Dov::EngineTaskParams*) override { return 7; }
    HRESULT STDMETHODCALLTYPE CloseTask(Dov::DovTask*) override { return 8; }
    HRESULT STDMETHODCALLTYPE SetTaskOption(Dov::DovTask*, const wchar_t*, const wchar_t*) override { return 9; }
    HRESULT STDMETHODCALLTYPE SetOption(const wchar_t*, const wchar_t*) override { return 11; }
    HRESULT STDMETHODCALLTYPE SetScopedOption(DWORD, const wchar_t*, const wchar_t*) override { return 12; }
    HRESULT STDMETHODCALLTYPE AddThreatToTask(Dov::DovTask*, Dov::IDovScanObject*) override { return 13; }
    HRESULT STDMETHODCALLTYPE AppendTarget(Dov::DovTask*, DWORD, DWORD, const wchar_t*, DWORD, DWORD) override {
        return 14;
    }
    HRESULT STDMETHODCALLTYPE StartTask(Dov::DovTask*, DWORD, DWORD) override { return 16; }
    HRESULT STDMETHODCALLTYPE StopTask(Dov::DovTask*) override { return 17; }
    HRESULT STDMETHODCALLTYPE PauseTask(Dov::DovTask*) override { return 18; }
    HRESULT STDMETHODCALLTYPE ResumeTask(Dov::DovTask*) override { return 19; }
    HRESULT STDMETHODCALLTYPE WaitTask(Dov::DovTask*, DWORD, DWORD) override { return 20; }
    HRESULT STDMETHODCALLTYPE GetTaskState(Dov::DovTask*, DWORD*) override { return 22; }
    HRESULT STDMETHODCALLTYPE SetCallbacks(Dov::DovTask*, Dov::IDovScanCallBack*, Dov::IDovNetDetectCallBack*,
                                           DWORD) override {
        return 24;
    }
    HRESULT STDMETHODCALLTYPE SetToken(Dov::DovTask*, const HANDLE*, BOOL) override { return 25; }
};

TEST(EngineInterfaceSlots, PlatformAndTaskManagerSlotsHoldTheirNumbers) {
    void* out = nullptr;
    PlatformEcho platform;
    EXPECT_EQ(CallSlot(&platform, 3, DWORD{0}, DWORD{0}, DWORD{0}, DWORD{0}), 3);
    EXPECT_EQ(CallSlot(&platform, 4, DWORD{0}), 4);
    // CreateObject takes a narrow-text class name, then an interface id and an out pointer.
    EXPECT_EQ(CallSlot(&platform, 8, "Dov.DovExtendFilter.1", &Dov::IID_IDovExtendFilter, &out), 8);
    EXPECT_EQ(CallSlot(&platform, 9, &Dov::IID_IDovConfig, &out), 9);

    TaskManagerEcho tasks;
    // CreateTask gets an out slot, a DWORD and a null parameter block.
    EXPECT_EQ(CallSlot(&tasks, 7, &out, DWORD{0}, out), 7);
    // These four slots each take only the task pointer.
    for (int slot : {8, 17, 18, 19}) EXPECT_EQ(CallSlot(&tasks, slot, out), slot);
    EXPECT_EQ(CallSlot(&tasks, 9, out, L"k", L"v"), 9);
    EXPECT_EQ(CallSlot(&tasks, 11, L"k", L"v"), 11);
    EXPECT_EQ(CallSlot(&tasks, 12, DWORD{0}, L"k", L"v"), 12);
    EXPECT_EQ(CallSlot(&tasks, 13, out, out), 13);
    EXPECT_EQ(CallSlot(&tasks, 14, out, DWORD{0}, DWORD{0}, L"c:\\", DWORD{0}, DWORD{0}), 14);
    EXPECT_EQ(CallSlot(&tasks, 16, out, DWORD{0}, DWORD{1}), 16);
    EXPECT_EQ(CallSlot(&tasks, 20, out, DWORD{0}, DWORD{0}), 20);
    EXPECT_EQ(CallSlot(&tasks, 22, out, &out), 22);
    EXPECT_EQ(CallSlot(&tasks, 24, out, out, out, DWORD{0}), 24);
    EXPECT_EQ(CallSlot(&tasks, 25, out, &out, BOOL{1}), 25);
}

// The same two option setters sit at slots 13 and 14 here, not at 11 and 12 as in the full task
// manager, so each interface's numbering is checked on its own.
struct LightTaskManagerEcho : SlotEcho<Dov::IDovLightTaskManager> {
    HRESULT STDMETHODCALLTYPE SetOption(const wchar_t*, const wchar_t*) override { return 13; }
    HRESULT STDMETHODCALLTYPE SetScopedOption(DWORD, const wchar_t*, const wchar_t*) override { return 14; }
};

// The plain setter and getter sit at slots 7 and 8; the scoped forms, which add a leading DWORD,
// sit at 10 and 11.
struct ConfigEcho : SlotEcho<Dov::IDovConfig> {
    HRESULT STDMETHODCALLTYPE SetValue(const wchar_t*, const wchar_t*, DWORD) override { return 7; }
    HRESULT STDMETHODCALLTYPE GetValue(const wchar_t*, wchar_t**) override { return 8; }
    HRESULT STDMETHODCALLTYPE SetScopedValue(DWORD, const wchar_t*, const wchar_t*, DWORD) override { return 10; }
    HRESULT STDMETHODCALLTYPE GetScopedValue(DWORD, const wchar_t*, wchar_t**) override { return 11; }
};

struct UpdateEcho : SlotEcho<Dov::IDovUpdateControl> {
    HRESULT STDMETHODCALLTYPE Notify(DWORD) override { return 3; }
};

// Load, Save and ClearAll take no arguments; Add takes one text, and the two enumerators each
// return a text through an out pointer.
struct ListEcho : SlotEcho<Dov::IDovPathNameFilter> {
    HRESULT STDMETHODCALLTYPE Load() override { return 6; }
    HRESULT STDMETHODCALLTYPE Save() override { return 10; }
    HRESULT STDMETHODCALLTYPE Add(const wchar_t*) override { return 13; }
    HRESULT STDMETHODCALLTYPE ClearAll() override { return 15; }
    HRESULT STDMETHODCALLTYPE GetFirst(const wchar_t**) override { return 16; }
    HRESULT STDMETHODCALLTYPE GetNext(const wchar_t**) override { return 17; }
};

TEST(EngineInterfaceSlots, ComponentSlotsHoldTheirNumbers) {
    void* out = nullptr;
    LightTaskManagerEcho light;
    EXPECT_EQ(CallSlot(&light, 13, L"k", L"v"), 13);
    EXPECT_EQ(CallSlot(&light, 14, DWORD{0}, L"k", L"v"), 14);
    ConfigEcho config;
    EXPECT_EQ(CallSlot(&config, 7, L"k", L"v", DWORD{1}), 7);
    EXPECT_EQ(CallSlot(&config, 8, L"k", &out), 8);
    EXPECT_EQ(CallSlot(&config, 10, DWORD{0}, L"k", L"v", DWORD{1}), 10);
    EXPECT_EQ(CallSlot(&config, 11, DWORD{0}, L"k", &out), 11);
    UpdateEcho update;
    EXPECT_EQ(CallSlot(&update, 3, DWORD{1}), 3);
    ListEcho list;
    // These three slots take no arguments.
    for (int slot : {6, 10, 15}) EXPECT_EQ(CallSlot(&list, slot), slot);
    EXPECT_EQ(CallSlot(&list, 13, L"txt"), 13);
    EXPECT_EQ(CallSlot(&list, 16, &out), 16);
    EXPECT_EQ(CallSlot(&list, 17, &out), 17);
}

}  // namespace
