/*
 * Keeps one item per drive key under the drive lock. SetList builds the map from the roots,
 * AddScanned and AddThreats find an item through GetDriveLetter of a path and add to its counts,
 * EnterDrive moves the scanning state from drive to drive, and Items copies the map out. For a
 * root starting with a letter or '\', SetList's key is the one GetDriveLetter gives paths under
 * it.
 */
#include "callback/drive_items.h"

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

void DriveItems::SetList(const WStringArray& roots) {
    RankedLockHold hold(lock_);
    drives_.clear();
    // An empty root gets key 0. A '\' (0x5C) keeps its value under the mask, so it matches the key
    // GetDriveLetter gives a path that starts with one.
    for (const std::wstring& root : roots) {
        // Clearing bit 5 of the first character upper-cases a drive letter.
        const wchar_t letter = static_cast<wchar_t>((root.empty() ? 0 : root[0]) & 0x5F);
        ScannedObjectItem item;
        item.DriverName = std::wstring(1, letter);
        item.Status = IsVolumeAvailable(root.c_str()) ? kDriveNotBegun : kDriveDone;
        drives_.emplace(letter, item);
    }
}

void DriveItems::AddScanned(const wchar_t* path, uint32_t count) {
    if (path == nullptr) return;
    RankedLockHold hold(lock_);
    const auto drive = drives_.find(GetDriveLetter(path));
    if (drive == drives_.end()) return;
    drive->second.ScanItems += count;
    // Counting a file marks its drive as being scanned, even a drive that SetList started as done.
    drive->second.Status = kDriveScanning;
}

void DriveItems::AddThreats(const wchar_t* path, uint32_t count) {
    if (path == nullptr) return;
    RankedLockHold hold(lock_);
    const auto drive = drives_.find(GetDriveLetter(path));
    if (drive != drives_.end()) drive->second.FindThreats += count;
}

void DriveItems::SetStateLocked(wchar_t letter, long state) {
    const auto drive = drives_.find(letter);
    if (drive != drives_.end()) drive->second.Status = state;
}

void DriveItems::EnterDrive(wchar_t letter) {
    if (currentLetter_.load() == letter) return;  // most files: the drive of the file before
    RankedLockHold hold(lock_);
    // The first drive entered only starts being scanned, and the next test is then false because
    // the letter now matches. Example: from 0, entering 'C' marks C scanning; entering 'D' later
    // marks C done and D scanning.
    if (currentLetter_ == 0) {
        currentLetter_ = letter;
        SetStateLocked(letter, kDriveScanning);
    }
    if (currentLetter_ != 0 && currentLetter_ != letter) {
        SetStateLocked(currentLetter_, kDriveDone);
        currentLetter_ = letter;
        SetStateLocked(letter, kDriveScanning);
    }
}

void DriveItems::Items(bool finished, ScannedObjectItemArray& out) {
    out.clear();
    RankedLockHold hold(lock_);
    for (auto& drive : drives_) {
        if (finished) drive.second.Status = kDriveDone;
        out.push_back(drive.second);
    }
}

}  // namespace zel
