// The callback object's life cycle, its interface table and the engine's events.
#include "callback/zel_scan_callback.h"

#include <stdexcept>

#include "base/boundary_guard.h"
#include "callback/engine_object_records.h"
#include "callback/result_classification.h"

namespace zel {

namespace {

constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002);
constexpr DWORD kAllActionsAllowed = 0xFFFF;

}  // namespace

HRESULT ZelScanCallbackEx::CreateInstance(REFIID iid, void** out) {
    if (out == nullptr) return kNullPointer;
    *out = nullptr;
    return GuardBoundary([&]() -> HRESULT {
        ZelScanCallbackEx* object = new ZelScanCallbackEx();
        const HRESULT hr = object->QueryInterface(iid, out);
        if (FAILED(hr)) delete object;
        return hr;
    });
}

ZelScanCallbackEx::ZelScanCallbackEx() {
    stopEvent_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!stopEvent_) throw std::runtime_error("It failed to create the sampler's stop event.");
    samplerThread_.reset(CreateThread(nullptr, 0, &ZelScanCallbackEx::SamplerThread, this, 0, nullptr));
    if (!samplerThread_) throw std::runtime_error("It failed to start the sampler thread.");
}

ZelScanCallbackEx::~ZelScanCallbackEx() {
    // The sampler may hold the main lock inside a pass: let it finish, never cut it off.
    SetEvent(stopEvent_.get());
    WaitForSingleObject(samplerThread_.get(), INFINITE);
    samplerThread_.reset();
    stopEvent_.reset();
}

HRESULT ZelScanCallbackEx::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return kNullPointer;
    IUnknown* view = nullptr;
    if (iid == IID_IUnknown || iid == Dov::IID_IDovScanCallBack) {
        view = static_cast<Dov::IDovScanCallBack*>(this);
    } else if (iid == IID_IZelScanQuery || iid == IID_IZelScanQueryEx) {
        view = static_cast<IZelScanQueryEx*>(this);
    } else if (iid == Dov::IID_IDovNetDetectCallBack) {
        view = static_cast<Dov::IDovNetDetectCallBack*>(this);
    }
    *out = view;
    if (view == nullptr) return kNoInterface;
    view->AddRef();
    return 0;
}

ULONG ZelScanCallbackEx::AddRef() { return RootAddRef(); }

ULONG ZelScanCallbackEx::Release() { return RootRelease(); }

uint32_t ZelScanCallbackEx::ClassificationFlags() const {
    return (autoClean_ ? kClassifyAutoClean : 0) | (classificationOption_ ? kClassifyOption : 0);
}

HRESULT ZelScanCallbackEx::OnScanError(HRESULT code, DWORD, DWORD, DWORD, DWORD) {
    return GuardBoundary([&]() -> HRESULT {
        if (code == 0) return 0;
        EngineRef current;
        {
            CriticalSectionLock hold(mainLock_);
            current = EngineRef::Share(currentObject_.get());
        }
        if (!current) return 0;
        current->SetResultCode(code, 0);
        if (code == Dov::kSessionScanErrorCode) InterlockedExchange(&errCode_, code);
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

HRESULT ZelScanCallbackEx::OnObjectBegin(Dov::IDovScanObject* object) {
    return GuardBoundary([&]() -> HRESULT {
        CriticalSectionLock events(engineEventLock_);
        if (scanningPhase_ == 0 || object == nullptr) return 0;
        const Dov::ScanObjectInfo* info = nullptr;
        HRESULT hr = object->GetInfo(&info);
        if (FAILED(hr)) return hr;
        Dov::IDovScanObject* raw = nullptr;
        hr = object->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(&raw));
        EngineRef view(raw);
        if (FAILED(hr)) return hr;
        if (info == nullptr || !view) return hr;

        if (info->kind == Dov::kObjectKindFile) {
            CriticalSectionLock hold(mainLock_);
            ++filesBegun_;
            if (static_cast<uint32_t>(scanType_) == kFullDiskScanType) TrackDriveOfFile(info->name);
            currentFile_ = EngineRef::Share(view.get());
            currentObject_ = EngineRef::Share(view.get());
            return hr;
        }
        if (info->kind != Dov::kObjectKindMember) return hr;

        ComRef<Dov::IDovProcessInfo> process;
        hr = QueryProcessInfo(view.get(), process);
        if (FAILED(hr) || !process) return hr;
        DWORD state = 0;
        hr = process->GetMemberState(&state);
        if (FAILED(hr)) return hr;
        const bool colon = HasColonInLastComponent(info->name);
        if (state != Dov::kMemberStateArchive && state != Dov::kMemberStateNested && !colon) return hr;
        CriticalSectionLock hold(mainLock_);
        currentObject_ = EngineRef::Share(view.get());
        if (colon) hr = object->SetAllowedActions(kAllActionsAllowed);
        return hr;
    });
}

// Full-disk scans: the drive of each file begun is being scanned, the one before is done.
void ZelScanCallbackEx::TrackDriveOfFile(const wchar_t* name) {
    AddScannedBytes(name);
    const wchar_t letter = GetDriveLetter(name);
    if (currentDriveLetter_ == 0) {
        currentDriveLetter_ = letter;
        SetDriveState(letter, kDriveScanning);
    }
    if (currentDriveLetter_ != 0 && currentDriveLetter_ != letter) {
        SetDriveState(currentDriveLetter_, kDriveDone);
        currentDriveLetter_ = letter;
        SetDriveState(letter, kDriveScanning);
    }
}

HRESULT ZelScanCallbackEx::OnObjectEnd(Dov::IDovScanObject* object) {
    return GuardBoundary([&]() -> HRESULT {
        CriticalSectionLock events(engineEventLock_);
        if (object == nullptr) return 0;
        ReportObjectError(object);
        const Dov::ScanObjectInfo* info = nullptr;
        const HRESULT hr = object->GetInfo(&info);
        if (FAILED(hr)) return hr;
        if (info == nullptr) return kNullPointer;
        if (info->actionFlags & Dov::kActionIgnore) return 0;

        switch (info->kind) {
            case Dov::kObjectKindFile: {
                const HRESULT end = EndFile(object, *info);
                if (FAILED(end)) return end;
                break;
            }
            case Dov::kObjectKindMember:
                if (FAILED(CountArchiveMember(object, info))) return 0;
                if (info->threatFlag == 0) return 0;
                EndMember(object, *info);
                break;
            case Dov::kObjectKindTarget:
                EndTarget(object, *info);
                break;
            default:
                break;
        }
        if (info->actionFlags & Dov::kActionAtRestart) InterlockedExchange(&needReboot_, 1);
        return 0;
    });
}

HRESULT ZelScanCallbackEx::EndFile(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info) {
    const uint32_t scannedBefore = FilesScanned();
    HRESULT hr = CountScannedFile(object, &info);
    if (FAILED(hr)) return hr;
    AddDriveScanned(info.name, FilesScanned() - scannedBefore);
    if (scanningPhase_ == 0) return ProcessFileResult(object, &info);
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
        CriticalSectionLock events(engineEventLock_);
        if (IsContainerBatch(items, count)) {
            ProcessNetDetectResults(items, count);
        } else {
            QueueNetDetectItems(items, count);
        }
        return 0;
    });
}

}  // namespace zel
