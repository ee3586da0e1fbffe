// Per-drive items of a full-disk session: objects scanned, threats found and the
// drive's state, kept under the drive lock.
#include "callback/zel_scan_callback.h"

namespace zel {

wchar_t GetDriveLetter(const wchar_t* path) {
    if (path == nullptr) return 0;
    while (*path == L' ' || *path == L'\t') ++path;
    const wchar_t c = *path;
    if (c == L'\\') return c;
    if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
    if (c >= L'A' && c <= L'Z') return c;
    return 0;
}

bool IsVolumeAvailable(const wchar_t* root) {
    if (root == nullptr) return false;
    wchar_t volumeName[MAX_PATH + 1];
    wchar_t fileSystem[MAX_PATH + 1];
    DWORD serial = 0, componentLength = 0, flags = 0;
    return GetVolumeInformationW(root, volumeName, MAX_PATH + 1, &serial, &componentLength, &flags, fileSystem,
                                 MAX_PATH + 1) != FALSE;
}

HRESULT ZelScanCallbackEx::SetDriveList(const WStringArray& roots) {
    CriticalSectionLock hold(driveLock_);
    drives_.clear();
    for (const std::wstring& root : roots) {
        // Clearing bit 5 of the first character upper-cases a drive letter.
        const wchar_t letter = static_cast<wchar_t>((root.empty() ? 0 : root[0]) & 0x5F);
        ScannedObjectItem item;
        item.DriverName = std::wstring(1, letter);
        item.Status = IsVolumeAvailable(root.c_str()) ? kDriveNotBegun : kDriveDone;
        drives_.emplace(letter, item);
    }
    return 0;
}

void ZelScanCallbackEx::AddDriveScanned(const wchar_t* path, uint32_t count) {
    if (path == nullptr) return;
    CriticalSectionLock hold(driveLock_);
    const auto drive = drives_.find(GetDriveLetter(path));
    if (drive == drives_.end()) return;
    drive->second.ScanItems += count;
    drive->second.Status = kDriveScanning;
}

void ZelScanCallbackEx::AddDriveThreats(const wchar_t* path, uint32_t count) {
    if (path == nullptr || static_cast<uint32_t>(scanType_) != kFullDiskScanType || scanningPhase_ == 0) return;
    CriticalSectionLock hold(driveLock_);
    const auto drive = drives_.find(GetDriveLetter(path));
    if (drive != drives_.end()) drive->second.FindThreats += count;
}

void ZelScanCallbackEx::SetDriveState(wchar_t letter, long state) {
    CriticalSectionLock hold(driveLock_);
    const auto drive = drives_.find(letter);
    if (drive != drives_.end()) drive->second.Status = state;
}

HRESULT ZelScanCallbackEx::QueryScannedObjectItems(ScannedObjectItemArray* items) {
    if (items == nullptr) return E_POINTER;
    items->clear();
    const bool finished = Finished();
    CriticalSectionLock hold(driveLock_);
    for (auto& drive : drives_) {
        if (finished) drive.second.Status = kDriveDone;
        items->push_back(drive.second);
    }
    return 0;
}

}  // namespace zel
