/*
 * Reads the engine's records about a scanned object. Each helper asks the object for a holder and
 * reads the holder's record, keeping it only when its size word checks. The format helpers follow
 * a format record to the object it links to and classify that object's record. Holders stay in
 * ComRef locals, and records are read but never freed here.
 */
#include "callback/engine_object_records.h"

#include <objbase.h>

#include "callback/threat_path_text.h"

namespace zel {

const Dov::ScanObjectInfo* ReadObjectInfo(Dov::IDovScanObject* object) {
    const Dov::ScanObjectInfo* info = nullptr;
    // A null object, a failed call and a null record all give null, and a record whose size word
    // differs from this build's is also refused.
    if (object == nullptr || FAILED(object->GetInfo(&info)) || info == nullptr) return nullptr;
    return info->size == kScanObjectInfoSize ? info : nullptr;
}

HRESULT ReadFormatRecord(Dov::IDovFileFormat* holder, const Dov::FileFormatRecord** record) {
    *record = nullptr;
    return holder->GetInfo(record);
}

bool IsSingleObjectFormat(const Dov::FileFormatRecord& format) {
    const DWORD outer = FormatClass(format.formatClass);
    return outer == Dov::kFormatSingle || outer == Dov::kFormatSingleAlt ||
           FormatClass(format.outerClass) == Dov::kFormatSingleAlt;
}

bool IsContainerFormat(const Dov::FileFormatRecord& format) {
    // A record whose word 1 or word 2 names a single object is never a container, even when word 6
    // names one.
    if (IsSingleObjectFormat(format)) return false;
    return FormatClass(format.formatClass) == Dov::kFormatContainer ||
           FormatClass(format.wrapperClass) == Dov::kFormatContainer;
}

HRESULT ReadOwnName(Dov::IDovProcessInfo* holder, std::wstring& name, bool* present) {
    wchar_t* raw = nullptr;
    const HRESULT hr = holder->GetOwnName(&raw);
    // The engine's string is copied before CoTaskMemFree releases it; name is set even when the
    // call fails.
    name = raw ? raw : L"";
    if (present) *present = raw != nullptr;
    if (raw) CoTaskMemFree(raw);
    return hr;
}

DisplayPath ReadDisplayPath(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    DisplayPath out;
    ComRef<Dov::IDovProcessInfo> holder;
    out.queryResult = QueryProcessInfo(object, holder);
    // A failed query stops here with no path at all, not even the information's name; a successful
    // query with a null holder still reaches that fallback.
    if (FAILED(out.queryResult)) return out;
    if (holder) {
        const Dov::ProcessInfoRecord* record = nullptr;
        out.readResult = holder->GetInfo(&record);
        if (FAILED(out.readResult) || record == nullptr || record->size != kProcessInfoSize) {
            out.recordUnreadable = true;
        } else if (record->path) {
            out.path = NormalizeContainerPath(record->path);
        }
    }
    if (out.path.empty() && info && info->name) out.path = info->name;
    return out;
}

namespace {

// The format record of the object linked to a format record; null when any step fails.
const Dov::FileFormatRecord* LinkedFormatRecord(Dov::IDovFileFormat* format, ComRef<Dov::IDovFileFormat>& linkedFormat,
                                                bool& linkedFailed) {
    // Set to failed up front so every early return reports failure. Only a record read with a
    // success code clears it, and that record may still be null.
    linkedFailed = true;
    ComRef<Dov::IDovScanObject> linked;
    if (format == nullptr || FAILED(format->GetLinkedObject(linked.put())) || !linked) return nullptr;
    if (FAILED(QueryFileFormat(linked.get(), linkedFormat)) || !linkedFormat) return nullptr;
    const Dov::FileFormatRecord* record = nullptr;
    if (FAILED(ReadFormatRecord(linkedFormat.get(), &record))) return nullptr;
    linkedFailed = false;
    return record;
}

}  // namespace

bool HasLinkedObject(Dov::IDovScanObject* item) {
    if (item == nullptr) return false;
    ComRef<Dov::IDovFileFormat> format;
    if (FAILED(QueryFileFormat(item, format)) || !format) return false;
    ComRef<Dov::IDovScanObject> linked;
    return SUCCEEDED(format->GetLinkedObject(linked.put())) && linked;
}

bool IsContainerBatch(Dov::IDovScanObject** items, DWORD count) {
    if (items == nullptr || count < 2 || items[0] == nullptr) return false;
    return !HasLinkedObject(items[0]) && HasLinkedObject(items[1]);
}

uint32_t LinkedFormatClassDiffers(Dov::IDovFileFormat* format) {
    ComRef<Dov::IDovFileFormat> linkedFormat;
    bool failed = false;
    const Dov::FileFormatRecord* record = LinkedFormatRecord(format, linkedFormat, failed);
    if (failed) return 0;
    // A read that succeeded without giving a record counts as differing.
    if (record == nullptr) return 1;
    return FormatClass(record->formatClass) == Dov::kFormatSingle ? 0 : 1;
}

uint32_t MemberFlagFromLinkedFormat(Dov::IDovFileFormat* format) {
    ComRef<Dov::IDovFileFormat> linkedFormat;
    bool failed = false;
    const Dov::FileFormatRecord* record = LinkedFormatRecord(format, linkedFormat, failed);
    if (failed || record == nullptr) return 1;
    return record->wrapperClass != 0 && record->membersComplete == 0 ? 0 : 1;
}

}  // namespace zel
