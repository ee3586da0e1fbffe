// Reading what the engine keeps about a scanned object: its information record and the
// records of its holders. A record is usable only when its size word is the one its
// kind requires; the engine owns every record and the caller never frees one.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "engine/dov_scan_object.h"

namespace zel {

// The size word of each record is the record's own size on this architecture: 72, 16, 20
// and 36 bytes in the 32-bit build, more where the texts are 64-bit pointers.
constexpr DWORD kScanObjectInfoSize = sizeof(Dov::ScanObjectInfo);
constexpr DWORD kProcessInfoSize = sizeof(Dov::ProcessInfoRecord);
constexpr DWORD kTrustInfoSize = sizeof(Dov::TrustInfoRecord);
constexpr DWORD kCloudVerdictSize = sizeof(Dov::CloudVerdictRecord);

// The object's information when the engine gives it with its size word right, else null.
const Dov::ScanObjectInfo* ReadObjectInfo(Dov::IDovScanObject* object);

// Asks the object for the holder of one record. Answers the engine's code; a holder
// that is null after success means the object has no such record.
template <class Holder>
HRESULT QueryHolder(Dov::IDovScanObject* object, REFIID iid, ComRef<Holder>& holder) {
    void* raw = nullptr;
    const HRESULT hr = object->QueryRecord(iid, &raw, 0);
    holder.reset(static_cast<Holder*>(raw));
    if (FAILED(hr)) holder.reset();
    return hr;
}

inline HRESULT QueryProcessInfo(Dov::IDovScanObject* object, ComRef<Dov::IDovProcessInfo>& holder) {
    return QueryHolder(object, Dov::IID_IDovProcessInfo, holder);
}
inline HRESULT QueryTrustInfo(Dov::IDovScanObject* object, ComRef<Dov::IDovTrustInfo>& holder) {
    return QueryHolder(object, Dov::IID_IDovTrustInfo, holder);
}
inline HRESULT QueryCloudVerdict(Dov::IDovScanObject* object, ComRef<Dov::IDovCloudVerdict>& holder) {
    return QueryHolder(object, Dov::IID_IDovCloudVerdict, holder);
}
inline HRESULT QueryFileFormat(Dov::IDovScanObject* object, ComRef<Dov::IDovFileFormat>& holder) {
    return QueryHolder(object, Dov::IID_IDovFileFormat, holder);
}

// A holder's record when it reads with the expected size (0: any size), else null.
template <class Holder, class Record>
const Record* ReadSized(Holder* holder, DWORD size) {
    const Record* record = nullptr;
    if (holder == nullptr || FAILED(holder->GetInfo(&record)) || record == nullptr) return nullptr;
    if (size != 0 && record->size != size) return nullptr;
    return record;
}

inline const Dov::ProcessInfoRecord* ReadProcessRecord(Dov::IDovProcessInfo* holder) {
    return ReadSized<Dov::IDovProcessInfo, Dov::ProcessInfoRecord>(holder, kProcessInfoSize);
}
inline const Dov::TrustInfoRecord* ReadTrustRecord(Dov::IDovTrustInfo* holder) {
    return ReadSized<Dov::IDovTrustInfo, Dov::TrustInfoRecord>(holder, kTrustInfoSize);
}
inline const Dov::CloudVerdictRecord* ReadCloudRecord(Dov::IDovCloudVerdict* holder) {
    return ReadSized<Dov::IDovCloudVerdict, Dov::CloudVerdictRecord>(holder, kCloudVerdictSize);
}

// The format record is not size-tested; a failed read answers its code.
HRESULT ReadFormatRecord(Dov::IDovFileFormat* holder, const Dov::FileFormatRecord** record);

// Format classes live in the upper 16 bits of the format words.
inline DWORD FormatClass(DWORD word) { return word & Dov::kFormatClassMask; }

// A container: not a single-object format, and word 1 or word 6 names a container.
bool IsContainerFormat(const Dov::FileFormatRecord& format);
// Word 1 is 0x30000 or 0x80000, or word 2 is 0x80000.
bool IsSingleObjectFormat(const Dov::FileFormatRecord& format);

// The member's own name inside its container (a string the engine allocates and this
// wrapper frees). Answers the engine's code; name stays empty when there is none, and
// present (when asked) tells whether the engine gave a name at all.
HRESULT ReadOwnName(Dov::IDovProcessInfo* holder, std::wstring& name, bool* present = nullptr);

// The object's path for display: the process record's path in its readable container
// form when the record reads and has one, else the information's name, else empty.
// The callers differ in which failures stop them, so each is reported.
struct DisplayPath {
    HRESULT queryResult = 0;     // the holder query
    HRESULT readResult = 0;      // the record read, when a holder came back
    bool recordUnreadable = false;  // a holder came back but its record did not read with its size
    std::wstring path;
};
DisplayPath ReadDisplayPath(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);

// The linked object of a format record (for a member: its container).
bool HasLinkedObject(Dov::IDovScanObject* item);
// A verdict batch of an outer item (item 0, present and without a linked object)
// followed by items inside it (item 1 has one).
bool IsContainerBatch(Dov::IDovScanObject** items, DWORD count);
// 1 unless the linked object's format record reads and names a single object (0x30000)
// in word 1; 0 also when the linked object or its format record cannot be had.
uint32_t LinkedFormatClassDiffers(Dov::IDovFileFormat* format);
// 0 when the linked object's format record reads with word 6 non-zero and word 10 zero,
// else 1.
uint32_t MemberFlagFromLinkedFormat(Dov::IDovFileFormat* format);

}  // namespace zel
