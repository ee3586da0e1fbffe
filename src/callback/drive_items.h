// The per-drive items of a full-disk session (objects scanned, threats found, state) and
// the drive being scanned now. Owns the drive lock, which guards all of it; no other
// lock is taken while it is held.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>

#include "callback/callback_locks.h"
#include "service/status_records.h"

namespace zel {

class DriveItems {
public:
    // Rebuilds the items from the drive roots, in list order; a letter already present
    // keeps its first item, an unavailable volume starts done.
    void SetList(const WStringArray& roots);
    // The path's drive: n more objects scanned, and it is being scanned.
    void AddScanned(const wchar_t* path, uint32_t count);
    // The path's drive: n more threats found.
    void AddThreats(const wchar_t* path, uint32_t count);
    // A file on this drive was begun: the drive before it is done, this one is scanned.
    // Its callers take turns (the engine-event lock).
    void EnterDrive(wchar_t letter);
    // The items in letter order; once the session is finished every item is done, and
    // stays so.
    void Items(bool finished, ScannedObjectItemArray& out);

private:
    void SetStateLocked(wchar_t letter, long state);

    RankedLock lock_{CallbackLockRank::kDrive};
    std::map<wchar_t, ScannedObjectItem> drives_;
    // Written under the lock; read without it by EnterDrive, whose callers take turns.
    std::atomic<wchar_t> currentLetter_{0};
};

// The drive key of a path: '\' for a path that starts with one, the upper-case letter
// for one that starts with a letter, else 0 (leading blanks and tabs are skipped).
wchar_t GetDriveLetter(const wchar_t* path);

// Whether the volume of a drive root answers the volume-information query.
bool IsVolumeAvailable(const wchar_t* root);

}  // namespace zel
