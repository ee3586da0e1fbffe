// The threat records of a session: the threat list whose positions are the threat
// indices, the per-threat file records of containers and cloud batches, and the
// per-file member lists that wait for their file's end.
//
// Everything these steps ask of the engine objects is asked before the main lock is
// taken; the lock is held only to change the threat book and the counters. Event-log
// records are made here in the order the log shows them and written once the event has
// left its locks.
#include "callback/engine_object_records.h"
#include "callback/result_classification.h"
#include "callback/zel_scan_callback.h"
#include "service/process_status.h"

namespace zel {

namespace {

// The threat's file format: the format record when the object has one, else the trust
// verdict must call it a threat (a trust record of another size than 20 is unreadable
// and calls nothing a threat). Answers 0 to go on, S_FALSE when nothing is recorded, or
// a failure code.
HRESULT ReadThreatFormat(Dov::IDovScanObject* object, ComRef<Dov::IDovFileFormat>& holder,
                         const Dov::FileFormatRecord** format) {
    *format = nullptr;
    HRESULT hr = QueryFileFormat(object, holder);
    if (FAILED(hr)) return hr;
    if (holder) return ReadFormatRecord(holder.get(), format);
    ComRef<Dov::IDovTrustInfo> trust;
    hr = QueryTrustInfo(object, trust);
    if (FAILED(hr)) return hr;
    if (!trust) return E_FAIL;
    const Dov::TrustInfoRecord* record = nullptr;
    hr = trust->GetInfo(&record);
    if (FAILED(hr)) return hr;
    return record && record->size == kTrustInfoSize && record->verdict == Dov::kTrustThreat ? 0 : S_FALSE;
}

std::wstring TextOrEmpty(const wchar_t* text) { return text ? text : L""; }

// The process status of a cloud verdict, when the object has a readable one.
bool ReadCloudStatus(Dov::IDovScanObject* object, uint32_t* status) {
    ComRef<Dov::IDovCloudVerdict> cloud;
    if (FAILED(QueryCloudVerdict(object, cloud)) || !cloud) return false;
    const Dov::CloudVerdictRecord* record = ReadCloudRecord(cloud.get());
    if (record == nullptr) return false;
    *status = record->processStatus;
    return true;
}

}  // namespace

HRESULT ZelScanCallbackEx::GetThreat(uint32_t index, Dov::IDovScanObject** threat) {
    if (threat == nullptr) return E_POINTER;
    RankedLockHold hold(mainLock_);
    if (index >= book_.Count() || book_.At(index) == nullptr) return E_FAIL;
    *threat = EngineRef::Share(book_.At(index)).release();
    return 0;
}

void ZelScanCallbackEx::ClearFileMembers() {
    RankedLockHold hold(mainLock_);
    book_.ClearFileMembers();
}

// Streams that waited for a file or target end become threats of their own, with the
// ending object's action words.
void ZelScanCallbackEx::ListPendingStreams(const Dov::ScanObjectInfo& from, bool countFiles) {
    std::list<EngineRef> streams;
    {
        RankedLockHold hold(mainLock_);
        streams = book_.TakePending();
        const uint32_t count = static_cast<uint32_t>(streams.size());
        counters_.threatsFound += count;
        if (countFiles) counters_.filesScanned += count;
    }
    for (const EngineRef& stream : streams) {
        const Dov::ScanObjectInfo* info = ReadObjectInfo(stream.get());
        if (info == nullptr) continue;
        stream->SetContextValue(from.contextValue);
        stream->SetAllowedActions(from.allowedActions);
        stream->SetAllowedActionsB(from.allowedActionsB);
        stream->SetInfo(Dov::kObjectKindFile, 0, info->name);
        const uint32_t status = ClassifyScanResult(stream.get(), ClassificationFlags(), true);
        {
            RankedLockHold hold(mainLock_);
            book_.Append(stream.get(), info);
        }
        LogProcessResult(*info, stream.get());
        CountProcessResult(status);
    }
}

HRESULT ZelScanCallbackEx::RecordFileThreats(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    if (info->threatFlag == 0) {
        // Most files: clean, and no stream waits for their end; one hold asks and clears.
        RankedLockHold hold(mainLock_);
        if (!book_.HasPending()) {
            book_.ClearFileMembers();
            return 0;
        }
    }
    const HRESULT hr = RecordFileThreatsOf(object, *info);
    ClearFileMembers();
    return hr;
}

HRESULT ZelScanCallbackEx::RecordFileThreatsOf(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info) {
    bool pending = false;
    {
        RankedLockHold hold(mainLock_);
        pending = book_.HasPending();
    }
    if (info.threatFlag == 0 && !pending) return 0;
    ComRef<Dov::IDovFileFormat> formatHolder;
    const Dov::FileFormatRecord* format = nullptr;
    HRESULT hr = ReadThreatFormat(object, formatHolder, &format);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return 0;
    Dov::IDovScanObject* rawView = nullptr;
    hr = object->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(&rawView));
    const EngineRef view(rawView);
    if (FAILED(hr)) return hr;

    if (pending) {
        ListPendingStreams(info, false);
        return 0;
    }
    if (info.threatFlag == 0) return 0;
    const Dov::ScanObjectInfo* listed = ReadObjectInfo(view.get());

    if (format && IsContainerFormat(*format)) {
        const uint32_t status = ClassifyScanResult(object, ClassificationFlags(), false);
        ThreatRecords records;
        {
            RankedLockHold hold(mainLock_);
            const uint32_t index = book_.Append(view.get(), listed);
            if (format->membersComplete == 0) book_.DropLastMember();
            const std::list<VirtualFileResultEx>& members = book_.MemberRecords();
            counters_.threatsFound += static_cast<uint32_t>(members.size());
            ApplyContainerStatus(status, autoClean_ != 0);
            if (members.empty()) return 0;
            records.assign(members.begin(), members.end());
            book_.InsertRecords(index, records);
            book_.MapMemberPathsTo(index);
            for (const VirtualFileResultEx& record : records) counters_.CountStatus(record.Result);
        }
        // The container itself is not logged; its threatened files are.
        for (const VirtualFileResultEx& record : records) LogThreatRecordResult(record);
        return 0;
    }

    const uint32_t status = ClassifyScanResult(object, ClassificationFlags(), false);
    const bool single = format && IsSingleObjectFormat(*format);
    // The log reads the threat through its view; a view that came back empty is not
    // readable, so the file object itself stands in.
    Dov::IDovScanObject* logged = single && view ? view.get() : object;
    {
        RankedLockHold hold(mainLock_);
        book_.Append(view.get(), listed);
        ++counters_.threatsFound;
        counters_.CountStatus(status);
        if (single) {
            // The first member with a threat name stands for the file in the log and the queries.
            ThreatBook::PathAndVirus override;
            for (const VirtualFileResultEx& member : book_.MemberRecords()) {
                if (member.ThreatName.empty()) continue;
                override = {member.FullPath, member.ThreatName};
                break;
            }
            book_.AddOverride(logged, override);
        }
    }
    LogProcessResult(info, logged);
    return 0;
}

// A container's own outcome that holds for every file inside it is imposed on each;
// otherwise a member whose flag is 0 counts as deleted when the container is cleaned.
// The caller holds the main lock.
void ZelScanCallbackEx::ApplyContainerStatus(uint32_t status, bool cleaned) {
    auto flag = book_.MemberFlags().begin();
    const auto flagsEnd = book_.MemberFlags().end();
    for (VirtualFileResultEx& member : book_.MemberRecords()) {
        const uint32_t memberFlag = flag != flagsEnd ? *flag++ : 1;
        if (IsContainerWideStatus(status)) {
            member.Result = status;
        } else if (memberFlag == 0 && cleaned) {
            member.Result = kStatusDeleted;
        }
    }
}

HRESULT ZelScanCallbackEx::ProcessFileResult(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    const HRESULT hr = ProcessFileResultOf(object, *info);
    ClearFileMembers();
    return hr;
}

HRESULT ZelScanCallbackEx::ProcessFileResultOf(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info) {
    if (info.threatFlag == 0) return 0;
    ComRef<Dov::IDovFileFormat> formatHolder;
    const Dov::FileFormatRecord* format = nullptr;
    const HRESULT hr = ReadThreatFormat(object, formatHolder, &format);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return 0;
    const uint32_t status = ClassifyScanResult(object, ClassificationFlags(), false);
    if (!format || !IsContainerFormat(*format)) {
        CountProcessResult(status);
        LogProcessResult(info, object);
        return 0;
    }
    ThreatRecords records;
    {
        RankedLockHold hold(mainLock_);
        if (format->membersComplete == 0) book_.DropLastMember();
        const std::list<VirtualFileResultEx>& members = book_.MemberRecords();
        if (members.empty()) return 0;
        ApplyContainerStatus(status, true);
        records.assign(members.begin(), members.end());
        for (const VirtualFileResultEx& record : records) counters_.CountStatus(record.Result);
        if (ThreatRecords* listed = book_.RecordsOfPath(records.front().FullPath)) *listed = records;
    }
    for (const VirtualFileResultEx& record : records) LogThreatRecordResult(record);
    return 0;
}

HRESULT ZelScanCallbackEx::AddPendingStream(Dov::IDovScanObject* object, Dov::IDovProcessInfo* process) {
    const Dov::ProcessInfoRecord* record = nullptr;
    HRESULT hr = process->GetInfo(&record);
    if (FAILED(hr)) return hr;
    std::wstring ownName;
    hr = ReadOwnName(process, ownName);
    if (FAILED(hr)) return hr;
    Dov::IDovScanObject* view = nullptr;
    hr = object->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(&view));
    EngineRef held(view);
    if (FAILED(hr)) return hr;
    if (!held) return 0;
    RankedLockHold hold(mainLock_);
    book_.AddPending(std::move(held));
    return 0;
}

HRESULT ZelScanCallbackEx::RecordMemberThreat(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    if (info->threatFlag == 0) return E_FAIL;
    const bool colon = HasColonInLastComponent(info->name);
    ComRef<Dov::IDovProcessInfo> process;
    HRESULT hr = QueryProcessInfo(object, process);
    if (FAILED(hr) || !process) return hr;

    EngineRef file;
    {
        RankedLockHold hold(mainLock_);
        file = EngineRef::Share(currentFile_.get());
    }
    if (!file) return colon ? AddPendingStream(object, process.get()) : S_FALSE;

    const Dov::ScanObjectInfo* fileInfo = nullptr;
    hr = file->GetInfo(&fileInfo);
    if (FAILED(hr)) return hr;
    BOOL member = FALSE;
    hr = process->IsMemberOf(fileInfo ? fileInfo->name : nullptr, &member);
    if (FAILED(hr)) return hr;
    if (!member && !colon) return E_FAIL;
    DWORD state = 0;
    hr = process->GetMemberState(&state);
    if (FAILED(hr)) return hr;
    ComRef<Dov::IDovFileFormat> formatHolder;
    hr = QueryFileFormat(object, formatHolder);
    if (FAILED(hr)) return hr;
    const Dov::FileFormatRecord* format = nullptr;
    if (formatHolder) {
        hr = ReadFormatRecord(formatHolder.get(), &format);
        if (FAILED(hr)) return hr;
    }

    if (state == Dov::kMemberStateStream && colon) return AddPendingStream(object, process.get());
    if (state != Dov::kMemberStateArchive) return 0;

    const Dov::ProcessInfoRecord* processRecord = nullptr;
    hr = process->GetInfo(&processRecord);
    if (FAILED(hr)) return hr;
    if (processRecord == nullptr) return E_FAIL;
    VirtualFileResultEx record;
    hr = ReadOwnName(process.get(), record.FileName);
    if (FAILED(hr)) return hr;
    record.FullPath = TextOrEmpty(processRecord->path);
    record.ThreatName = TextOrEmpty(info->virusName);
    record.Result = ClassifyFinalScanResult(object, ClassificationFlags());
    record.ThreatType = info->threatType;
    if (format && FormatClass(format->formatClass) == Dov::kFormatSingle &&
        LinkedFormatClassDiffers(formatHolder.get()) == 1)
        return E_FAIL;
    const uint32_t memberFlag = formatHolder ? MemberFlagFromLinkedFormat(formatHolder.get()) : 1;
    if (info->name == nullptr) return 0;
    record.ThreatCheckingType = GetThreatCheckingType(object);
    const std::wstring path = record.FullPath;

    RankedLockHold hold(mainLock_);
    book_.AddMember(path, std::move(record), memberFlag);
    return 0;
}

HRESULT ZelScanCallbackEx::ProcessMemberThreat(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    ComRef<Dov::IDovProcessInfo> process;
    HRESULT hr = QueryProcessInfo(object, process);
    if (FAILED(hr) || !process) return hr;
    ComRef<Dov::IDovFileFormat> format;
    hr = QueryFileFormat(object, format);
    if (FAILED(hr)) return hr;
    if (HasColonInLastComponent(info->name)) return 0;
    const Dov::ProcessInfoRecord* processRecord = nullptr;
    hr = process->GetInfo(&processRecord);
    if (FAILED(hr)) return hr;
    const std::wstring path = processRecord ? TextOrEmpty(processRecord->path) : std::wstring();
    const uint32_t memberFlag = format ? MemberFlagFromLinkedFormat(format.get()) : 1;
    const uint32_t result = ClassifyFinalScanResult(object, ClassificationFlags());
    const uint32_t checkingType = GetThreatCheckingType(object);

    RankedLockHold hold(mainLock_);
    ThreatRecords* records = book_.RecordsOfPath(path);
    if (records == nullptr) return 0;
    for (VirtualFileResultEx& record : *records) {
        if (!NoCaseEqual(record.FullPath, path)) continue;
        record.Result = result;
        record.ThreatType = info->threatType;
        record.ThreatCheckingType = checkingType;
        book_.AddMemberRecord(record, memberFlag);
        break;
    }
    return 0;
}

HRESULT ZelScanCallbackEx::CollectPendingThreats(Dov::IDovScanObject*, const Dov::ScanObjectInfo* info) {
    {
        RankedLockHold hold(mainLock_);
        if (!book_.HasPending()) return 0;
    }
    ListPendingStreams(*info, true);
    return 0;
}

// The processing outcome of a verdict reaches the first listed threat of the item's
// name. False for an item whose information cannot be read, or with no threat listed.
bool ZelScanCallbackEx::UpdateThreat(Dov::IDovScanObject* object) {
    const Dov::ScanObjectInfo* info = ReadObjectInfo(object);
    if (info == nullptr) return false;
    RankedLockHold hold(mainLock_);
    if (book_.Count() == 0) return false;
    const uint32_t index = book_.FindByName(info->name);
    if (index == ThreatBook::kNoThreat) return true;
    Dov::IDovScanObject* threat = book_.At(index);
    threat->SetResultCode(info->resultCode, 0);
    threat->SetAllowedActions(info->allowedActions);
    threat->SetContextValue(info->contextValue);
    threat->SetSkipBits(info->skipBits);
    threat->SetActionFlags(info->actionFlags);
    threat->SetHoldValue(info->holdValue);
    return true;
}

// Lists the item unless a threat of its name is listed already; the caller holds the
// main lock. The new index, or kNoThreat when the item was dropped.
uint32_t ZelScanCallbackEx::AppendUnlisted(Dov::IDovScanObject* item, const Dov::ScanObjectInfo* info) {
    if (info != nullptr && book_.FindByName(info->name) != ThreatBook::kNoThreat) return ThreatBook::kNoThreat;
    return book_.Append(item, info);
}

HRESULT ZelScanCallbackEx::OnThreatReported(Dov::IDovScanObject* item) {
    const Dov::ScanObjectInfo* info = ReadObjectInfo(item);
    if (scanningPhase_ != 0) {
        RankedLockHold hold(mainLock_);
        if (AppendUnlisted(item, info) == ThreatBook::kNoThreat) return 0;
        ++counters_.threatsFound;
    } else {
        UpdateThreat(item);
    }
    uint32_t cloudStatus = 0;
    if (ReadCloudStatus(item, &cloudStatus)) CountProcessResult(cloudStatus);
    LogVirusFound(item);
    if (info == nullptr) return E_FAIL;
    AddDriveThreats(info->name, 1);
    if (info->actionFlags & Dov::kActionAtRestart) needReboot_.store(1);
    return 0;
}

HRESULT ZelScanCallbackEx::QueueNetDetectItems(Dov::IDovScanObject** items, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        // Each item is recorded on its own: one that fails keeps none of the others out.
        if (items[i]) static_cast<void>(OnThreatReported(items[i]));
    }
    return 0;
}

HRESULT ZelScanCallbackEx::ProcessNetDetectResults(Dov::IDovScanObject** items, DWORD count) {
    Dov::IDovScanObject* outer = items[0];
    const Dov::ScanObjectInfo* info = ReadObjectInfo(outer);
    const bool scanning = scanningPhase_ != 0;
    uint32_t index = 0;
    if (scanning) {
        RankedLockHold hold(mainLock_);
        index = AppendUnlisted(outer, info);
        if (index == ThreatBook::kNoThreat) return 0;
        counters_.threatsFound += count - 1;
    } else {
        UpdateThreat(outer);
    }
    ThreatRecords records;
    BuildCloudThreatRecords(items, count, records);
    if (!records.empty()) {
        {
            RankedLockHold hold(mainLock_);
            if (scanning) {
                book_.InsertRecords(index, records);
            } else if (ThreatRecords* listed = book_.RecordsOfPath(records.front().FullPath)) {
                *listed = records;
            }
            for (const VirtualFileResultEx& record : records) {
                if (scanning) book_.MapPath(record.FullPath, index);
                counters_.CountStatus(record.Result);
            }
        }
        for (const VirtualFileResultEx& record : records) LogThreatRecordResult(record);
    }
    if (info == nullptr) return E_FAIL;
    if (scanning) AddDriveThreats(info->name, count - 1);
    if (info->actionFlags & Dov::kActionAtRestart) needReboot_.store(1);
    return 0;
}

void ZelScanCallbackEx::BuildCloudThreatRecords(Dov::IDovScanObject** items, DWORD count, ThreatRecords& out) {
    out.clear();
    out.reserve(count - 1);
    for (DWORD i = 1; i < count; ++i) {
        Dov::IDovScanObject* item = items[i];
        if (item == nullptr) continue;
        ComRef<Dov::IDovProcessInfo> process;
        if (FAILED(QueryProcessInfo(item, process)) || !process) continue;
        const Dov::ProcessInfoRecord* processRecord = ReadProcessRecord(process.get());
        ComRef<Dov::IDovCloudVerdict> cloud;
        if (processRecord == nullptr || FAILED(QueryCloudVerdict(item, cloud)) || !cloud) continue;
        const Dov::CloudVerdictRecord* verdict = ReadCloudRecord(cloud.get());
        if (verdict == nullptr) continue;
        VirtualFileResultEx record;
        bool named = false;
        if (FAILED(ReadOwnName(process.get(), record.FileName, &named)) || !named) continue;
        record.FullPath = TextOrEmpty(processRecord->path);
        record.ThreatName = TextOrEmpty(verdict->virusName);
        record.Result = verdict->processStatus;
        record.ThreatType = 0;
        record.ThreatCheckingType = GetThreatCheckingType(item);
        out.push_back(std::move(record));
    }
}

}  // namespace zel
