// Minimal bodies of the engine-settings steps that the session operations call: the
// auto-clean read, the last-scan time, the drive list, the full-disk preparation and the
// engine-update pair. The engine-settings component gives the full forms (the estimate
// of a full-disk target, the saved times) and replaces this file.
#include <cwchar>
#include <ctime>
#include <string>
#include <vector>

#include "scan/scan_session_manager.h"

namespace zel {
namespace {

// A stored flag is set only when its text reads as the number 1.
bool FlagTextIsSet(const wchar_t* text) { return text != nullptr && std::wcstol(text, nullptr, 10) == 1; }

}  // namespace

HRESULT ScanSessionManager::ReadAutoCleanSetting(uint32_t* flag) {
    if (flag == nullptr || !platform_) return kSessionFailed;
    ComRef<Dov::IDovConfig> config;
    if (FAILED(platform_->GetComponent(Dov::IID_IDovConfig, reinterpret_cast<void**>(config.put()))) || !config) {
        return kSessionFailed;
    }
    wchar_t* text = nullptr;
    if (FAILED(config->GetScopedValue(0, Dov::kOptionAutoClean, &text))) return kSessionFailed;
    *flag = FlagTextIsSet(text) ? 1 : 0;
    CoTaskMemFree(text);
    return 0;
}

HRESULT ScanSessionManager::WriteLastScanTime() {
    if (!platform_) return kSessionFailed;
    ComRef<Dov::IDovConfig> config;
    if (FAILED(platform_->GetComponent(Dov::IID_IDovConfig, reinterpret_cast<void**>(config.put()))) || !config) {
        return kSessionFailed;
    }
    const std::wstring now = std::to_wstring(static_cast<int64_t>(std::time(nullptr)));
    return FAILED(config->SetValue(L"zel.lastscan.time", now.c_str(), 1)) ? kSessionFailed : 0;
}

void ScanSessionManager::RefreshDriveList() {
    const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    if (needed == 0) return;
    std::vector<wchar_t> buffer(needed + 1, L'\0');
    const DWORD length = GetLogicalDriveStringsW(needed, buffer.data());
    if (length == 0 || length > needed) return;
    driveRoots_.clear();
    for (const wchar_t* root = buffer.data(); *root != L'\0'; root += wcslen(root) + 1) driveRoots_.emplace_back(root);
}

void ScanSessionManager::PrepareFullDiskTarget(IZelScanQueryEx* query) {
    CriticalSectionLock hold(drivesLock_);
    RefreshDriveList();
    if (query != nullptr) query->SetDriveList(driveRoots_);
}

HRESULT ScanSessionManager::StartUpdateEngine() {
    updateRefused_ = 0;
    CriticalSectionLock hold(sessionLock_);
    if (!sessions_.empty()) {
        updateRefused_ = 1;
        return kSessionFailed;
    }
    updating_ = 1;
    if (!platform_) return kSessionFailed;
    ComRef<Dov::IDovUpdateControl> update;
    if (FAILED(platform_->GetComponent(Dov::IID_IDovUpdateControl, reinterpret_cast<void**>(update.put()))) ||
        !update) {
        return kSessionFailed;
    }
    return FAILED(update->Notify(Dov::kUpdateBegins)) ? kSessionFailed : 0;
}

HRESULT ScanSessionManager::EndUpdateEngine() {
    CriticalSectionLock hold(sessionLock_);
    if (updateRefused_ != 0) {
        updateRefused_ = 0;
        return kSessionFailed;
    }
    if (!sessions_.empty() || !platform_) return kSessionFailed;
    ComRef<Dov::IDovUpdateControl> update;
    if (FAILED(platform_->GetComponent(Dov::IID_IDovUpdateControl, reinterpret_cast<void**>(update.put()))) ||
        !update) {
        return kSessionFailed;
    }
    if (FAILED(update->Notify(Dov::kUpdateEnds))) return kSessionFailed;
    updating_ = 0;
    return 0;
}

}  // namespace zel
