// The threat records of a session: the threat list whose positions are the threat
// indices, the per-threat file records of containers and cloud batches, and the
// per-file member lists that wait for their file's end.
#include "callback/engine_object_records.h"
#include "callback/process_result_counts.h"
#include "callback/result_classification.h"
#include "callback/zel_scan_callback.h"
#include "service/process_status.h"

namespace zel {

namespace {

constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);
constexpr HRESULT kFailed = static_cast<HRESULT>(0x80004005);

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
    if (!trust) return kFailed;
    const Dov::TrustInfoRecord* record = nullptr;
    hr = trust->GetInfo(&record);
    if (FAILED(hr)) return hr;
    return record && record->size == kTrustInfoSize && record->verdict == Dov::kTrustThreat ? 0 : S_FALSE;
}

std::wstring TextOrEmpty(const wchar_t* text) { return text ? text : L""; }

}  // namespace

uint32_t ZelScanCallbackEx::AppendThreat(Dov::IDovScanObject* object) {
    CriticalSectionLock hold(mainLock_);
    threats_.push_back(EngineRef::Share(object));
    return static_cast<uint32_t>(threats_.size() - 1);
}

HRESULT ZelScanCallbackEx::GetThreat(uint32_t index, Dov::IDovScanObject** threat) {
    if (threat == nullptr) return kNullPointer;
    CriticalSectionLock hold(mainLock_);
    if (index >= threats_.size() || !threats_[index]) return kFailed;
    *threat = EngineRef::Share(threats_[index].get()).release();
    return 0;
}

void ZelScanCallbackEx::ClearFileMembers() {
    CriticalSectionLock hold(mainLock_);
    memberRecords_.clear();
    memberPaths_.clear();
    pendingStreams_.clear();
    memberFlags_.clear();
}

// The engine reports one member more than an incompletely listed container holds.
void ZelScanCallbackEx::DropUnreportedLastMember(const Dov::FileFormatRecord& format) {
    CriticalSectionLock hold(mainLock_);
    if (format.membersComplete != 0 || memberRecords_.size() <= 1) return;
    memberRecords_.pop_back();
    if (!memberFlags_.empty()) memberFlags_.pop_back();
}

// Streams that waited for a file or target end become threats of their own, with the
// ending object's action words.
void ZelScanCallbackEx::ListPendingStreams(const Dov::ScanObjectInfo& from, bool countFiles) {
    CriticalSectionLock hold(mainLock_);
    const uint32_t count = static_cast<uint32_t>(pendingStreams_.size());
    threatsFound_ += count;
    if (countFiles) filesScanned_ += count;
    for (const EngineRef& stream : pendingStreams_) {
        const Dov::ScanObjectInfo* info = ReadObjectInfo(stream.get());
        if (info == nullptr) continue;
        stream->SetContextValue(from.contextValue);
        stream->SetAllowedActions(from.allowedActions);
        stream->SetAllowedActionsB(from.allowedActionsB);
        stream->SetInfo(Dov::kObjectKindFile, 0, info->name);
        AppendThreat(stream.get());
        LogProcessResult(*info, stream.get());
        CountProcessResult(ClassifyScanResult(stream.get(), ClassificationFlags(), true));
    }
    pendingStreams_.clear();
}

HRESULT ZelScanCallbackEx::RecordFileThreats(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    if (object == nullptr || info == nullptr) return kInvalidArgument;
    CriticalSectionLock hold(mainLock_);
    const HRESULT hr = RecordFileThreatsOf(object, *info);
    ClearFileMembers();
    return hr;
}

HRESULT ZelScanCallbackEx::RecordFileThreatsOf(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info) {
    if (info.threatFlag == 0 && pendingStreams_.empty()) return 0;
    ComRef<Dov::IDovFileFormat> formatHolder;
    const Dov::FileFormatRecord* format = nullptr;
    HRESULT hr = ReadThreatFormat(object, formatHolder, &format);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return 0;
    Dov::IDovScanObject* rawView = nullptr;
    hr = object->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(&rawView));
    const EngineRef view(rawView);
    if (FAILED(hr)) return hr;

    if (!pendingStreams_.empty()) {
        ListPendingStreams(info, false);
        return 0;
    }
    if (info.threatFlag == 0) return 0;
    const uint32_t index = AppendThreat(view.get());

    if (format && IsSingleObjectFormat(*format)) {
        ++threatsFound_;
        ClassifyAndCount(object, false);
        std::pair<std::wstring, std::wstring> override;
        for (const VirtualFileResultEx& member : memberRecords_) {
            if (member.ThreatName.empty()) continue;
            override = {member.FullPath, member.ThreatName};
            break;
        }
        logOverrides_.emplace(view.get(), override);
        LogProcessResult(info, view.get());
        return 0;
    }
    if (format && IsContainerFormat(*format)) {
        DropUnreportedLastMember(*format);
        threatsFound_ += static_cast<uint32_t>(memberRecords_.size());
        const uint32_t status = ClassifyScanResult(object, ClassificationFlags(), false);
        auto flag = memberFlags_.begin();
        for (VirtualFileResultEx& member : memberRecords_) {
            const uint32_t memberFlag = flag != memberFlags_.end() ? *flag++ : 1;
            if (IsContainerWideStatus(status)) {
                member.Result = status;
            } else if (memberFlag == 0 && autoClean_) {
                member.Result = kStatusDeleted;
            }
        }
        if (memberRecords_.empty()) return 0;
        threatRecords_.emplace(index, ThreatRecords(memberRecords_.begin(), memberRecords_.end()));
        for (const std::wstring& path : memberPaths_) {
            auto found = pathMap_.find(path);
            if (found != pathMap_.end()) found->second = index;
        }
        for (const VirtualFileResultEx& member : memberRecords_) {
            CountProcessResult(member.Result);
            LogThreatRecordResult(member);
        }
        return 0;
    }
    ++threatsFound_;
    ClassifyAndCount(object, false);
    LogProcessResult(info, object);
    return 0;
}

HRESULT ZelScanCallbackEx::ProcessFileResult(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    if (object == nullptr || info == nullptr) return kInvalidArgument;
    CriticalSectionLock hold(mainLock_);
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
    if (!format || !IsContainerFormat(*format)) {
        ClassifyAndCount(object, false);
        LogProcessResult(info, object);
        return 0;
    }
    DropUnreportedLastMember(*format);
    const uint32_t status = ClassifyScanResult(object, ClassificationFlags(), false);
    if (memberRecords_.empty()) return 0;
    auto flag = memberFlags_.begin();
    for (VirtualFileResultEx& member : memberRecords_) {
        const uint32_t memberFlag = flag != memberFlags_.end() ? *flag++ : 1;
        if (IsContainerWideStatus(status)) {
            member.Result = status;
        } else if (memberFlag == 0) {
            member.Result = kStatusDeleted;
        }
        CountProcessResult(member.Result);
        LogThreatRecordResult(member);
    }
    const auto path = pathMap_.find(memberRecords_.front().FullPath);
    if (path == pathMap_.end()) return 0;
    const auto records = threatRecords_.find(path->second);
    if (records != threatRecords_.end()) records->second.assign(memberRecords_.begin(), memberRecords_.end());
    return 0;
}

HRESULT ZelScanCallbackEx::AddPendingStream(Dov::IDovScanObject* object, Dov::IDovProcessInfo* process) {
    CriticalSectionLock hold(mainLock_);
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
    if (held) pendingStreams_.push_back(std::move(held));
    return 0;
}

HRESULT ZelScanCallbackEx::RecordMemberThreat(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    if (info == nullptr || info->threatFlag == 0) return kFailed;
    const bool colon = HasColonInLastComponent(info->name);
    ComRef<Dov::IDovProcessInfo> process;
    HRESULT hr = QueryProcessInfo(object, process);
    if (FAILED(hr) || !process) return hr;

    EngineRef file;
    {
        CriticalSectionLock hold(mainLock_);
        file = EngineRef::Share(currentFile_.get());
    }
    if (!file) return colon ? AddPendingStream(object, process.get()) : S_FALSE;

    const Dov::ScanObjectInfo* fileInfo = nullptr;
    hr = file->GetInfo(&fileInfo);
    if (FAILED(hr)) return hr;
    BOOL member = FALSE;
    hr = process->IsMemberOf(fileInfo ? fileInfo->name : nullptr, &member);
    if (FAILED(hr)) return hr;
    if (!member && !colon) return kFailed;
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
    if (processRecord == nullptr) return kFailed;
    VirtualFileResultEx record;
    hr = ReadOwnName(process.get(), record.FileName);
    if (FAILED(hr)) return hr;
    if (info->name) record.FullPath = TextOrEmpty(processRecord->path);
    record.ThreatName = TextOrEmpty(info->virusName);
    record.Result = ClassifyFinalScanResult(object, ClassificationFlags());
    record.ThreatType = info->threatType;
    if (format && FormatClass(format->formatClass) == Dov::kFormatSingle &&
        LinkedFormatClassDiffers(formatHolder.get()) == 1)
        return kFailed;
    const uint32_t memberFlag = formatHolder ? MemberFlagFromLinkedFormat(formatHolder.get()) : 1;
    if (info->name == nullptr) return 0;

    CriticalSectionLock hold(mainLock_);
    memberPaths_.push_back(record.FullPath);
    pathMap_.emplace(record.FullPath, 0);
    record.ThreatCheckingType = GetThreatCheckingType(object);
    memberRecords_.push_back(std::move(record));
    memberFlags_.push_back(memberFlag);
    return 0;
}

HRESULT ZelScanCallbackEx::ProcessMemberThreat(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info) {
    if (object == nullptr || info == nullptr) return kInvalidArgument;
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

    CriticalSectionLock hold(mainLock_);
    const auto index = pathMap_.find(path);
    if (index == pathMap_.end()) return 0;
    const auto records = threatRecords_.find(index->second);
    if (records == threatRecords_.end()) return 0;
    const uint32_t memberFlag = format ? MemberFlagFromLinkedFormat(format.get()) : 1;
    for (VirtualFileResultEx& record : records->second) {
        if (!NoCaseEqual(record.FullPath, path)) continue;
        record.Result = ClassifyFinalScanResult(object, ClassificationFlags());
        record.ThreatType = info->threatType;
        record.ThreatCheckingType = GetThreatCheckingType(object);
        memberRecords_.push_back(record);
        memberFlags_.push_back(memberFlag);
        break;
    }
    return 0;
}

HRESULT ZelScanCallbackEx::CollectPendingThreats(Dov::IDovScanObject*, const Dov::ScanObjectInfo* info) {
    CriticalSectionLock hold(mainLock_);
    if (pendingStreams_.empty() || info == nullptr) return 0;
    ListPendingStreams(*info, true);
    return 0;
}

bool ZelScanCallbackEx::HasThreat(Dov::IDovScanObject* object) {
    const Dov::ScanObjectInfo* info = ReadObjectInfo(object);
    if (info == nullptr) return false;
    CriticalSectionLock hold(mainLock_);
    for (const EngineRef& threat : threats_) {
        const Dov::ScanObjectInfo* listed = ReadObjectInfo(threat.get());
        if (listed == nullptr) continue;
        if (AsciiNoCaseEqual(info->name ? info->name : L"", listed->name ? listed->name : L"")) return true;
    }
    return false;
}

bool ZelScanCallbackEx::UpdateThreat(Dov::IDovScanObject* object) {
    const Dov::ScanObjectInfo* info = ReadObjectInfo(object);
    if (info == nullptr) return false;
    CriticalSectionLock hold(mainLock_);
    if (threats_.empty()) return false;
    for (const EngineRef& threat : threats_) {
        const Dov::ScanObjectInfo* listed = ReadObjectInfo(threat.get());
        if (listed == nullptr) continue;
        if (!AsciiNoCaseEqual(info->name ? info->name : L"", listed->name ? listed->name : L"")) continue;
        threat->SetResultCode(info->resultCode, 0);
        threat->SetAllowedActions(info->allowedActions);
        threat->SetContextValue(info->contextValue);
        threat->SetSkipBits(info->skipBits);
        threat->SetActionFlags(info->actionFlags);
        threat->SetHoldValue(info->holdValue);
        break;
    }
    return true;
}

HRESULT ZelScanCallbackEx::OnThreatReported(Dov::IDovScanObject* item) {
    if (item == nullptr) return kNullPointer;
    {
        CriticalSectionLock hold(mainLock_);
        if (scanningPhase_ != 0) {
            if (HasThreat(item)) return 0;
            AppendThreat(item);
            ++threatsFound_;
        } else {
            UpdateThreat(item);
        }
        CountCloudResult(item);
    }
    LogVirusFound(item);
    const Dov::ScanObjectInfo* info = ReadObjectInfo(item);
    if (info == nullptr) return kFailed;
    AddDriveThreats(info->name, 1);
    if (info->actionFlags & Dov::kActionAtRestart) InterlockedExchange(&needReboot_, 1);
    return 0;
}

HRESULT ZelScanCallbackEx::QueueNetDetectItems(Dov::IDovScanObject** items, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        if (items[i]) OnThreatReported(items[i]);
    }
    return 0;
}

HRESULT ZelScanCallbackEx::ProcessNetDetectResults(Dov::IDovScanObject** items, DWORD count) {
    Dov::IDovScanObject* outer = items[0];
    const bool scanning = scanningPhase_ != 0;
    uint32_t index = 0;
    {
        CriticalSectionLock hold(mainLock_);
        if (scanning) {
            if (HasThreat(outer)) return 0;
            index = AppendThreat(outer);
            threatsFound_ += count - 1;
        } else {
            UpdateThreat(outer);
        }
    }
    ThreatRecords records;
    BuildCloudThreatRecords(items, count, records);
    if (!records.empty()) {
        CriticalSectionLock hold(mainLock_);
        if (scanning) {
            threatRecords_.emplace(index, records);
        } else {
            const auto path = pathMap_.find(records.front().FullPath);
            if (path != pathMap_.end()) {
                const auto listed = threatRecords_.find(path->second);
                if (listed != threatRecords_.end()) listed->second = records;
            }
        }
        for (const VirtualFileResultEx& record : records) {
            if (scanning) pathMap_[record.FullPath] = index;
            CountProcessResult(record.Result);
            LogThreatRecordResult(record);
        }
    }
    const Dov::ScanObjectInfo* info = ReadObjectInfo(outer);
    if (info == nullptr) return kFailed;
    if (scanning) AddDriveThreats(info->name, count - 1);
    if (info->actionFlags & Dov::kActionAtRestart) InterlockedExchange(&needReboot_, 1);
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
