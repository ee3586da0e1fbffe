// The callback object's life cycle, its interface table and the engine's events.
#include "callback/zel_scan_callback.h"

#include "base/boundary_guard.h"
#include "callback/debug_log_name.h"
#include "callback/engine_object_records.h"
#include "callback/result_classification.h"
#include "host/debug_log.h"

namespace zel {

namespace {

constexpr DWORD kAllActionsAllowed = 0xFFFF;

}  // namespace

HRESULT ZelScanCallbackEx::CreateInstance(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return GuardBoundary([&]() -> HRESULT {
        ZelScanCallbackEx* object = new ZelScanCallbackEx();
        const HRESULT hr = object->QueryInterface(iid, out);
        if (FAILED(hr)) delete object;
        return hr;
    });
}

ZelScanCallbackEx::ZelScanCallbackEx() = default;

// The sampler thread, the last member, ends first: no pass outlives the parts it reads.
ZelScanCallbackEx::~ZelScanCallbackEx() = default;

HRESULT ZelScanCallbackEx::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    IUnknown* view = nullptr;
    if (iid == IID_IUnknown || iid == Dov::IID_IDovScanCallBack) {
        view = static_cast<Dov::IDovScanCallBack*>(this);
    } else if (iid == IID_IZelScanQuery || iid == IID_IZelScanQueryEx) {
        view = static_cast<IZelScanQueryEx*>(this);
    } else if (iid == Dov::IID_IDovNetDetectCallBack) {
        view = static_cast<Dov::IDovNetDetectCallBack*>(this);
    }
    *out = view;
    if (view == nullptr) return E_NOINTERFACE;
    view->AddRef();
    return 0;
}

ULONG ZelScanCallbackEx::AddRef() { return RootAddRef(); }

ULONG ZelScanCallbackEx::Release() { return RootRelease(); }

uint32_t ZelScanCallbackEx::ClassificationFlags() const {
    return (autoClean_ ? kClassifyAutoClean : 0) | (classificationOption_ != 0 ? kClassifyOption : 0);
}

HRESULT ZelScanCallbackEx::OnScanError(HRESULT code, DWORD, DWORD, DWORD, DWORD) {
    return GuardBoundary([&]() -> HRESULT {
        if (code == 0) return 0;
        EngineRef current;
        {
            RankedLockHold hold(mainLock_);
            current = EngineRef::Share(currentObject_.get());
        }
        if (!current) return 0;
        current->SetResultCode(code, 0);
        if (code == Dov::kSessionScanErrorCode) errCode_.store(code);
        return 0;
    });
}

void ZelScanCallbackEx::ReportObjectError(Dov::IDovScanObject* object) {
    const Dov::ScanObjectInfo* info = ReadObjectInfo(object);
    if (info == nullptr || info->resultCode == 0) return;
    OnScanError(info->resultCode, 0, 0, 0, 0);
}

HRESULT ZelScanCallbackEx::CheckObjectError(Dov::IDovScanObject* object) {
    return GuardBoundary([&]() -> HRESULT {
        ReportObjectError(object);
        return 0;
    });
}

HRESULT ZelScanCallbackEx::RecheckObjectError(Dov::IDovScanObject* object) { return CheckObjectError(object); }

bool ZelScanCallbackEx::BeginFile(Dov::IDovScanObject* view, const Dov::ScanObjectInfo& info) {
    RankedLockHold hold(mainLock_);
    ++counters_.filesBegun;
    currentFile_ = EngineRef::Share(view);
    currentObject_ = EngineRef::Share(view);
    if (!progress_.FullDisk()) return false;
    drives_.EnterDrive(GetDriveLetter(info.name));
    // Queued under the main lock, which the queue shares; one without room is read once
    // the locks are left.
    return !begunSizes_.TryQueue(info.name);
}

HRESULT ZelScanCallbackEx::OnObjectBegin(Dov::IDovScanObject* object) {
    return GuardBoundary([&]() -> HRESULT {
        if (scanningPhase_ == 0 || object == nullptr) return 0;
        const wchar_t* sizedFile = nullptr;  // a file the queue had no room for, added once the locks are left
        EngineRef view;
        HRESULT hr = 0;
        {
            RankedLockHold events(engineEventLock_);
            if (scanningPhase_ == 0) return 0;
            const Dov::ScanObjectInfo* info = nullptr;
            hr = object->GetInfo(&info);
            if (FAILED(hr)) return hr;
            Dov::IDovScanObject* raw = nullptr;
            hr = object->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(&raw));
            view.reset(raw);
            if (FAILED(hr)) return hr;
            if (info == nullptr || !view) return hr;
            if (info->kind == Dov::kObjectKindFile) {
                if (BeginFile(view.get(), *info)) sizedFile = info->name;
            } else if (info->kind == Dov::kObjectKindMember) {
                return BeginMember(object, view.get(), *info);
            }
        }
        // The name is the event object's record, which lives through the event.
        if (sizedFile != nullptr) begunSizes_.Add(sizedFile);
        return hr;
    });
}

HRESULT ZelScanCallbackEx::BeginMember(Dov::IDovScanObject* object, Dov::IDovScanObject* view,
                                       const Dov::ScanObjectInfo& info) {
    ComRef<Dov::IDovProcessInfo> process;
    HRESULT hr = QueryProcessInfo(view, process);
    if (FAILED(hr) || !process) return hr;
    DWORD state = 0;
    hr = process->GetMemberState(&state);
    if (FAILED(hr)) return hr;
    const bool colon = HasColonInLastComponent(info.name);
    if (state != Dov::kMemberStateArchive && state != Dov::kMemberStateNested && !colon) return hr;
    {
        RankedLockHold hold(mainLock_);
        currentObject_ = EngineRef::Share(view);
    }
    if (colon) hr = object->SetAllowedActions(kAllActionsAllowed);
    return hr;
}

HRESULT ZelScanCallbackEx::OnObjectEnd(Dov::IDovScanObject* object) {
    return GuardBoundary([&]() -> HRESULT {
        const HRESULT hr = EndObject(object);
        eventLog_.Flush();
        return hr;
    });
}

HRESULT ZelScanCallbackEx::EndObject(Dov::IDovScanObject* object) {
    RankedLockHold events(engineEventLock_);
    if (object == nullptr) return 0;
    ReportObjectError(object);
    const Dov::ScanObjectInfo* info = nullptr;
    const HRESULT hr = object->GetInfo(&info);
    if (FAILED(hr)) return hr;
    if (info == nullptr) return E_POINTER;
    if (info->actionFlags & Dov::kActionIgnore) return 0;
    if (scanningPhase_ != 0 && info->resultCode < 0) LogNotScanned(*info);

    switch (info->kind) {
        case Dov::kObjectKindFile: {
            const HRESULT end = EndFile(object, *info);
            if (FAILED(end)) return end;
            break;
        }
        case Dov::kObjectKindMember:
            if (FAILED(CountArchiveMember(object, info))) return 0;
            if (info->threatFlag == 0) return 0;
            // The member's own outcome is not the event's: the end goes on and answers 0.
            static_cast<void>(EndMember(object, *info));
            break;
        case Dov::kObjectKindTarget:
            EndTarget(object, *info);
            break;
        default:
            break;
    }
    if (info->actionFlags & Dov::kActionAtRestart) needReboot_.store(1);
    return 0;
}

// The session's answers carry one error code for the whole session; what the engine could
// not read, object by object, is said in the debug log, with the engine's code for why.
// The name is the engine's (an archive member's comes from the archive): escaped, so
// that it stays on its line.
void ZelScanCallbackEx::LogNotScanned(const Dov::ScanObjectInfo& info) {
    DebugLog::Instance().Write(kLogInformation, "The engine reported code 0x%08lX for %s",
                               static_cast<unsigned long>(info.resultCode), DebugLogName(info.name).c_str());
}

HRESULT ZelScanCallbackEx::EndFile(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info) {
    uint32_t counted = 0;
    HRESULT hr = CountScannedFile(object, &info, &counted);
    if (FAILED(hr)) return hr;
    AddDriveScanned(info.name, counted);
    if (scanningPhase_ == 0) return ProcessFileResult(object, &info);
    // Threats count on their drive only in a full-disk session; no other session needs
    // the threat count around the record.
    if (!progress_.FullDisk()) return RecordFileThreats(object, &info);
    const uint32_t threatsBefore = ThreatsFound();
    hr = RecordFileThreats(object, &info);
    if (FAILED(hr)) return hr;
    AddDriveThreats(info.name, ThreatsFound() - threatsBefore);
    return hr;
}

HRESULT ZelScanCallbackEx::EndMember(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info) {
    if (scanningPhase_ != 0) return RecordMemberThreat(object, &info);
    return ProcessMemberThreat(object, &info);
}

void ZelScanCallbackEx::EndTarget(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info) {
    if (scanningPhase_ == 0) return;
    const uint32_t threatsBefore = ThreatsFound();
    CollectPendingThreats(object, &info);
    AddDriveThreats(info.name, ThreatsFound() - threatsBefore);
}

HRESULT ZelScanCallbackEx::OnNetDetectResults(Dov::IDovScanObject** items, DWORD count) {
    return GuardBoundary([&]() -> HRESULT {
        if (count == 0 || items == nullptr) return 0;
        if (!IsCloudBlackVerdict(items, count)) return 0;
        {
            RankedLockHold events(engineEventLock_);
            if (IsContainerBatch(items, count)) {
                // The engine is answered 0 whatever the batch's recording gave.
                static_cast<void>(ProcessNetDetectResults(items, count));
            } else {
                QueueNetDetectItems(items, count);
            }
        }
        eventLog_.Flush();
        return 0;
    });
}

}  // namespace zel
