// The scan engine's objects as its callbacks see them: the information record of one
// scanned object (72 bytes in the 32-bit build), the records the engine keeps about it,
// and the interfaces through which both are read and changed. Every record belongs to
// the engine: callers read it through the pointer they are given and never free it.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace Dov {

// Kinds of scanned objects (ScanObjectInfo::kind).
constexpr DWORD kObjectKindTarget = 0x10003;  // the end of a scan target as a whole
constexpr DWORD kObjectKindFile = 0x10005;
constexpr DWORD kObjectKindMember = 0x10008;  // an object inside a container file

// ScanObjectInfo::actionFlags bits.
constexpr DWORD kActionCleaned = 0x00000001;
constexpr DWORD kActionDeleted = 0x00000002;
constexpr DWORD kActionIgnore = 0x08000000;
constexpr DWORD kActionTrustChecked = 0x10000000;
constexpr DWORD kActionAtRestart = 0x20000000;

// Allowed-action bits (ScanObjectInfo::allowedActions and allowedActionsB).
constexpr DWORD kAllowClean = 0x1;
constexpr DWORD kAllowDelete = 0x2;

// Engine result codes with a meaning of their own.
constexpr HRESULT kObjectFailedCode = static_cast<HRESULT>(0xE0E60001);
constexpr HRESULT kSessionScanErrorCode = static_cast<HRESULT>(0xE0E70004);
// Why the engine could not read an object it reports (its result code, with a session
// scan error): what it names is not scanned.
constexpr HRESULT kNotScannedEncrypted = static_cast<HRESULT>(0xE0E70010);
constexpr HRESULT kNotScannedUnsupportedMethod = static_cast<HRESULT>(0xE0E70011);
constexpr HRESULT kNotScannedDamaged = static_cast<HRESULT>(0xE0E70012);
constexpr HRESULT kNotScannedNestedTooDeep = static_cast<HRESULT>(0xE0E70013);
constexpr HRESULT kNotScannedTooLarge = static_cast<HRESULT>(0xE0E70014);
// An archive some of whose entries share their bytes with others (a ZIP bomb's
// overlapping entries): those are not read.
constexpr HRESULT kNotScannedOverlapping = static_cast<HRESULT>(0xE0E70015);
// The engine could not finish the object: it ran out of memory, or failed in itself.
constexpr HRESULT kNotScannedUnfinished = static_cast<HRESULT>(0xE0E70016);

// One scanned object: eighteen 32-bit words in the 32-bit build.
struct ScanObjectInfo {
    DWORD size;                // sizeof(ScanObjectInfo): 72 in the 32-bit build
    DWORD kind;                // kObjectKind*
    DWORD threatId;
    const wchar_t* name;       // the object's path
    DWORD reserved4;
    DWORD threatFlag;          // 0: no threat found
    DWORD threatType;
    DWORD reserved7;
    const wchar_t* virusName;  // may be null
    DWORD holdValue;           // word 9: non-zero keeps an untreated object out of processing
    DWORD contextValue;        // word 10
    DWORD allowedActions;      // word 11: kAllow* bits
    DWORD skipBits;            // word 12: bit 0 or 1 set = skipped
    DWORD actionFlags;         // word 13: kAction* bits
    HRESULT resultCode;        // word 14: negative = the engine failed on the object
    DWORD reserved15;
    DWORD reserved16;
    DWORD allowedActionsB;     // word 17: ANDed with allowedActions
};
// Eighteen 32-bit words in the 32-bit build; the two texts are pointer-sized fields.
static_assert(sizeof(ScanObjectInfo) == (sizeof(void*) == 4 ? 72 : 88), "ScanObjectInfo layout");

// Process information record: what was asked and done to the object.
// actionBits: bits 0 to 3 done (kProcess*), bits 12 to 15 the same actions still requested.
constexpr DWORD kProcessClean = 0x1;
constexpr DWORD kProcessDelete = 0x2;
constexpr DWORD kProcessQuarantine = 0x4;
constexpr DWORD kRequestedShift = 12;
constexpr DWORD kPlannedNone = 0;
constexpr DWORD kPlannedClean = 1;
constexpr DWORD kPlannedDelete = 2;
struct ProcessInfoRecord {
    DWORD size;  // sizeof(ProcessInfoRecord): 16 in the 32-bit build
    DWORD actionBits;
    DWORD plannedAction;  // kPlanned*
    const wchar_t* path;  // the object's full path (container notation for members)
};
static_assert(sizeof(ProcessInfoRecord) == (sizeof(void*) == 4 ? 16 : 24), "process information record layout");

// Member states (IDovProcessInfo::GetMemberState).
constexpr DWORD kMemberStateStream = 1;   // an alternate stream of the current file
constexpr DWORD kMemberStateArchive = 2;  // a member of an archive
constexpr DWORD kMemberStateNested = 3;   // a member of an archive inside an archive

// Trust record: the verdict of the trust check.
constexpr DWORD kTrustTrusted = 2;
constexpr DWORD kTrustThreat = 3;
struct TrustInfoRecord {
    DWORD size;  // 20
    DWORD verdict;  // kTrust*
    DWORD reserved[3];
};
static_assert(sizeof(TrustInfoRecord) == 20, "trust record is 20 bytes");

// Cloud verdict record.
constexpr DWORD kCloudWhite = 2;
constexpr DWORD kCloudBlack = 3;
struct CloudVerdictRecord {
    DWORD size;  // sizeof(CloudVerdictRecord): 36 in the 32-bit build
    DWORD verdict;  // kCloud*
    DWORD reserved2;
    DWORD reserved3;
    const wchar_t* virusName;
    DWORD processStatus;  // the outcome, as a process status code
    DWORD reserved[3];
};
static_assert(sizeof(CloudVerdictRecord) == (sizeof(void*) == 4 ? 36 : 40), "cloud verdict record layout");

// File format record. Words 1, 2 and 6 hold format classes in their upper 16 bits.
constexpr DWORD kFormatClassMask = 0xFFFF0000;
constexpr DWORD kFormatSingle = 0x30000;
constexpr DWORD kFormatContainer = 0x40000;
constexpr DWORD kFormatSingleAlt = 0x80000;
struct FileFormatRecord {
    DWORD size;  // 48
    DWORD formatClass;       // word 1
    DWORD outerClass;        // word 2
    DWORD reserved3[3];
    DWORD wrapperClass;      // word 6
    DWORD reserved7[3];
    DWORD membersComplete;   // word 10: non-zero when every member was reported
    DWORD reserved11;
};
static_assert(sizeof(FileFormatRecord) == 48, "file format record is 48 bytes");

// {479ADAD1-9B58-4EFF-8CED-D9B32D59A447}
inline constexpr IID IID_IDovScanTarget = {
    0x479ADAD1, 0x9B58, 0x4EFF, {0x8C, 0xED, 0xD9, 0xB3, 0x2D, 0x59, 0xA4, 0x47}};
// {134DE74D-1D70-4CA0-ABD2-E3D7CDE3481D}
inline constexpr IID IID_IDovProcessInfo = {
    0x134DE74D, 0x1D70, 0x4CA0, {0xAB, 0xD2, 0xE3, 0xD7, 0xCD, 0xE3, 0x48, 0x1D}};
// {3A9D9D90-6C69-4AB4-9B4C-FFF469D7C1C2}
inline constexpr IID IID_IDovTrustInfo = {
    0x3A9D9D90, 0x6C69, 0x4AB4, {0x9B, 0x4C, 0xFF, 0xF4, 0x69, 0xD7, 0xC1, 0xC2}};
// {674AB397-CC23-4CB6-86D1-EEFC5ED20895}
inline constexpr IID IID_IDovCloudVerdict = {
    0x674AB397, 0xCC23, 0x4CB6, {0x86, 0xD1, 0xEE, 0xFC, 0x5E, 0xD2, 0x08, 0x95}};
// {753BE350-54C3-467A-BA68-4C72FF5EDAA7}
inline constexpr IID IID_IDovFileFormat = {
    0x753BE350, 0x54C3, 0x467A, {0xBA, 0x68, 0x4C, 0x72, 0xFF, 0x5E, 0xDA, 0xA7}};

// Slots the engine does not publish keep the numbering of the published ones; they
// answer E_NOTIMPL and nobody calls them.
#define DOV_UNUSED_SLOT(n) \
    virtual HRESULT STDMETHODCALLTYPE UnusedSlot##n() { return E_NOTIMPL; }

// One scanned object. Its IDovScanTarget view (slot 3) has the same slots.
struct IDovScanObject : public IUnknown {
    // 3: the object's view for the IID asked (IID_IDovScanTarget).
    virtual HRESULT STDMETHODCALLTYPE GetView(REFIID iid, void** view) = 0;
    DOV_UNUSED_SLOT(4)
    // 5: the object's information record, owned by the object.
    virtual HRESULT STDMETHODCALLTYPE GetInfo(const ScanObjectInfo** info) = 0;
    // 6: sets the kind and the name (the reserved word is 0).
    virtual HRESULT STDMETHODCALLTYPE SetInfo(DWORD kind, DWORD reserved, const wchar_t* name) = 0;
    DOV_UNUSED_SLOT(7)
    DOV_UNUSED_SLOT(8)
    DOV_UNUSED_SLOT(9)
    // 10: the engine result code (word 14); the reserved word is 0.
    virtual HRESULT STDMETHODCALLTYPE SetResultCode(HRESULT code, DWORD reserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHoldValue(DWORD value) = 0;          // 11: word 9
    virtual HRESULT STDMETHODCALLTYPE SetContextValue(DWORD value) = 0;       // 12: word 10
    virtual HRESULT STDMETHODCALLTYPE SetAllowedActions(DWORD value) = 0;     // 13: word 11
    DOV_UNUSED_SLOT(14)
    virtual HRESULT STDMETHODCALLTYPE SetAllowedActionsB(DWORD value) = 0;    // 15: word 17
    virtual HRESULT STDMETHODCALLTYPE SetSkipBits(DWORD value) = 0;           // 16: word 12
    virtual HRESULT STDMETHODCALLTYPE SetActionFlags(DWORD value) = 0;        // 17: word 13
    DOV_UNUSED_SLOT(18)
    // 19: the holder of the record named by iid (an IDovProcessInfo, IDovTrustInfo,
    // IDovCloudVerdict or IDovFileFormat), with a reference for the caller; a null
    // holder with S_OK means the object has no such record.
    virtual HRESULT STDMETHODCALLTYPE QueryRecord(REFIID iid, void** holder, DWORD reserved) = 0;
};

struct IDovScanTarget : public IDovScanObject {};

// Record holders: slot 5 answers a pointer to the record, owned by the engine.
struct IDovProcessInfo : public IUnknown {
    DOV_UNUSED_SLOT(3)
    DOV_UNUSED_SLOT(4)
    virtual HRESULT STDMETHODCALLTYPE GetInfo(const ProcessInfoRecord** record) = 0;  // 5
    DOV_UNUSED_SLOT(6)
    DOV_UNUSED_SLOT(7)
    DOV_UNUSED_SLOT(8)
    DOV_UNUSED_SLOT(9)
    DOV_UNUSED_SLOT(10)
    DOV_UNUSED_SLOT(11)
    DOV_UNUSED_SLOT(12)
    DOV_UNUSED_SLOT(13)
    // 14: whether this object lies inside the container named containerName.
    virtual HRESULT STDMETHODCALLTYPE IsMemberOf(const wchar_t* containerName, BOOL* isMember) = 0;
    // 15: kMemberState* (0 for an object that is not a member).
    virtual HRESULT STDMETHODCALLTYPE GetMemberState(DWORD* state) = 0;
    // 16: the member's own name inside its container, allocated with CoTaskMemAlloc;
    // the caller frees it with CoTaskMemFree. Null (with S_OK) when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetOwnName(wchar_t** name) = 0;
};

struct IDovTrustInfo : public IUnknown {
    DOV_UNUSED_SLOT(3)
    DOV_UNUSED_SLOT(4)
    virtual HRESULT STDMETHODCALLTYPE GetInfo(const TrustInfoRecord** record) = 0;  // 5
};

struct IDovCloudVerdict : public IUnknown {
    DOV_UNUSED_SLOT(3)
    DOV_UNUSED_SLOT(4)
    virtual HRESULT STDMETHODCALLTYPE GetInfo(const CloudVerdictRecord** record) = 0;  // 5
};

struct IDovFileFormat : public IUnknown {
    DOV_UNUSED_SLOT(3)
    DOV_UNUSED_SLOT(4)
    virtual HRESULT STDMETHODCALLTYPE GetInfo(const FileFormatRecord** record) = 0;  // 5
    DOV_UNUSED_SLOT(6)
    DOV_UNUSED_SLOT(7)
    DOV_UNUSED_SLOT(8)
    DOV_UNUSED_SLOT(9)
    DOV_UNUSED_SLOT(10)
    DOV_UNUSED_SLOT(11)
    DOV_UNUSED_SLOT(12)
    // 13: the object this format belongs with (for a member: its container), with a
    // reference for the caller; null with S_OK when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetLinkedObject(IDovScanObject** linked) = 0;
};

}  // namespace Dov
