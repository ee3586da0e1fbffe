// The session's threats as its queries list them: both file-threat lists over a range of
// threat indices, each threat with at most 20 of its file records, and the outcome of
// chosen threats with the outcome of every one of their file records. A restored threat
// reports 33 everywhere.
#include <algorithm>

#include "callback/engine_object_records.h"
#include "callback/result_classification.h"
#include "callback/zel_scan_callback.h"

namespace zel {

namespace {

std::wstring TextOrEmpty(const wchar_t* text) { return text ? text : L""; }

// The threat's information record: the engine's failure code, E_FAIL for a record that
// is missing or not of its size, else the engine's (non-negative) code.
HRESULT ReadThreatInfo(Dov::IDovScanObject* object, const Dov::ScanObjectInfo** info) {
    *info = nullptr;
    const HRESULT hr = object->GetInfo(info);
    if (FAILED(hr)) return hr;
    if (*info == nullptr || (*info)->size != kScanObjectInfoSize) {
        *info = nullptr;
        return E_FAIL;
    }
    return hr;
}

// Whether the object lies inside a wrapper: its format record's wrapper class is a
// positive word that does not name a single object. No format record: not wrapped.
HRESULT ReadFileInWrapper(Dov::IDovScanObject* object, bool* inWrapper) {
    *inWrapper = false;
    ComRef<Dov::IDovFileFormat> holder;
    HRESULT hr = QueryFileFormat(object, holder);
    if (FAILED(hr) || !holder) return hr;
    const Dov::FileFormatRecord* format = nullptr;
    hr = ReadFormatRecord(holder.get(), &format);
    if (FAILED(hr) || format == nullptr) return hr;
    *inWrapper = static_cast<LONG>(format->wrapperClass) > 0 && FormatClass(format->wrapperClass) != Dov::kFormatSingle;
    return hr;
}

// The plain list carries four members of each file record, the extended one all of it.
void CopyFileRecord(const VirtualFileResultEx& from, VirtualFileResult& to) {
    to.FileName = from.FileName;
    to.FullPath = from.FullPath;
    to.ThreatName = from.ThreatName;
    to.Result = from.Result;
}
void CopyFileRecord(const VirtualFileResultEx& from, VirtualFileResultEx& to) { to = from; }

void SetThreatTypes(Dov::IDovScanObject*, const Dov::ScanObjectInfo&, FileVirusThreatInfo&) {}
void SetThreatTypes(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info, FileVirusThreatInfoEx& entry) {
    entry.ThreatType = info.threatType;
    entry.ThreatCheckingType = GetThreatCheckingType(object);
}

// What one threat's entry is made from, besides the object itself.
struct ThreatEntrySources {
    uint32_t index;
    uint32_t classificationFlags;
    bool restored;
    const std::vector<VirtualFileResultEx>* records;             // null: none
    const std::pair<std::wstring, std::wstring>* logOverride;    // path and virus name; null: none
};

// One entry of a file-threat list; a failing engine call answers its code and leaves
// the entry unfinished.
template <class Entry>
HRESULT BuildThreatEntry(Dov::IDovScanObject* object, const ThreatEntrySources& from, Entry& entry) {
    const Dov::ScanObjectInfo* info = nullptr;
    HRESULT hr = ReadThreatInfo(object, &info);
    if (FAILED(hr)) return hr;
    hr = ReadFileInWrapper(object, &entry.FileInWrapper);
    if (FAILED(hr)) return hr;
    if (from.records) {
        const size_t kept = std::min(from.records->size(), kMaxVirtualFilesPerThreat);
        entry.VirtualFiles.resize(kept);
        for (size_t i = 0; i < kept; ++i) CopyFileRecord((*from.records)[i], entry.VirtualFiles[i]);
    }
    entry.FoundThreatIndex = from.index;
    entry.ThreatId = info->threatId;
    entry.Result = from.restored ? kStatusRestored : ClassifyScanResult(object, from.classificationFlags, false);
    entry.ErrCode = info->resultCode;
    entry.FileFullPath = TextOrEmpty(info->name);
    entry.VirusDesciption = TextOrEmpty(info->virusName);
    if (from.logOverride) {
        if (!from.logOverride->first.empty()) entry.FileFullPath = from.logOverride->first;
        if (!from.logOverride->second.empty()) entry.VirusDesciption = from.logOverride->second;
    }
    SetThreatTypes(object, *info, entry);
    return hr;
}

}  // namespace

template <class Entry>
HRESULT ZelScanCallbackEx::ListFileThreats(uint32_t start, uint32_t count, std::vector<Entry>* out) {
    if (out == nullptr) return E_POINTER;
    out->clear();
    RankedLockHold hold(mainLock_);
    HRESULT last = 0;
    for (uint32_t i = start; i < book_.Count() && out->size() < count; ++i) {
        const EngineRef threat = EngineRef::Share(book_.At(i));
        if (!threat) continue;  // a file whose view came back empty: nothing to read
        const ThreatEntrySources from{i, ClassificationFlags(), book_.Restored(i), book_.RecordsOf(i),
                                      book_.OverrideOf(threat.get())};
        Entry entry;
        last = BuildThreatEntry(threat.get(), from, entry);
        if (FAILED(last)) return last;
        out->push_back(std::move(entry));
    }
    return last;
}

HRESULT ZelScanCallbackEx::QueryFilevirusThreats(uint32_t start, uint32_t count, FileVirusThreatInfoArray* out) {
    return GuardBoundary([&] { return ListFileThreats(start, count, out); });
}

HRESULT ZelScanCallbackEx::QueryFilevirusThreatsEx(uint32_t start, uint32_t count, FileVirusThreatInfoExArray* out) {
    return GuardBoundary([&] { return ListFileThreats(start, count, out); });
}

// Outcomes are classified as if auto-clean and the classification option were both on,
// whatever the session's own settings.
HRESULT ZelScanCallbackEx::QueryThreatProcessResult(const ULongArray& indices, ThreatProcessResultArray* out) {
    if (out == nullptr) return E_POINTER;
    return GuardBoundary([&] { return ListThreatOutcomes(indices, *out); });
}

HRESULT ZelScanCallbackEx::ListThreatOutcomes(const ULongArray& indices, ThreatProcessResultArray& out) {
    RankedLockHold hold(mainLock_);
    for (const unsigned long index : indices) {
        if (index >= book_.Count()) continue;
        Dov::IDovScanObject* threat = book_.At(static_cast<uint32_t>(index));
        if (threat == nullptr) continue;
        const Dov::ScanObjectInfo* info = nullptr;
        if (FAILED(ReadThreatInfo(threat, &info))) continue;
        const bool restored = book_.Restored(static_cast<uint32_t>(index));
        ThreatProcessResult result;
        result.ThreatIndex = index;
        result.Result = restored ? kStatusRestored
                                 : static_cast<ProcessStatusCode>(
                                       ClassifyScanResult(threat, kClassifyAutoClean | kClassifyOption, false));
        if (const ThreatBook::Records* records = book_.RecordsOf(static_cast<uint32_t>(index))) {
            for (const VirtualFileResultEx& record : *records)
                result.ResultExt.push_back(restored ? kStatusRestored : static_cast<ProcessStatusCode>(record.Result));
        }
        out.push_back(std::move(result));
    }
    return 0;
}

}  // namespace zel
