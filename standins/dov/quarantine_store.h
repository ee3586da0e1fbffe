// The engine's quarantine: files taken out of their place, kept in the data folder's
// "Quarantine" folder with an index of where they came from, so that a restore tool
// can put them back.
//
// Each item is "<id>.qtn" (the file's bytes unchanged) and one entry of "index.txt"
// (quarantine_entry.h), "stored", or "at-restart" when the original is deleted at the
// next restart (the file was in use).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "named_lock.h"
#include "quarantine_entry.h"
#include "scanned_file.h"

namespace zel::dov {

// Held by every process while it changes the index (a named mutex they all share).
class QuarantineIndexLock {
public:
    QuarantineIndexLock();

private:
    NamedLockHold hold_;
};

// The index file.
std::wstring QuarantineIndexPath();
// The index's entries in order (lines of another form left out; none when there is no
// index yet); false when the index cannot be read whole.
bool ReadListedEntries(std::vector<QuarantineEntry>* entries);
// Rewrites the index with the item's entry replaced, or left out when replacement is
// null; the caller holds the index lock. False, and the index as it was, when it cannot
// be read whole or written.
bool RewriteListedEntry(const std::wstring& id, const QuarantineEntry* replacement);
// The file that holds the item's bytes.
std::wstring ItemPath(const std::wstring& id);

// Changed: the file no longer holds the threat it was found with; Link: the file's name
// is a link (scanned_file.h); in both, nothing was done. Redirected: the act went by a
// path that led elsewhere than the file's folder (scanned_file.h): not done.
enum class ActionOutcome { Done, AtRestart, Failed, Changed, Link, Redirected };

// Moves the file into the quarantine when holdsThreat says of the open file that it still
// holds the threat; the file at that name in its held folder, never one a link there leads
// to (Link). The item's note ("<id>.note": its kind and index line to be) and its
// content are stored first, then the index lists it; only then is the original deleted
// (through the handle that kept writers out since the check), or scheduled for deletion
// at restart when it is in use. An original still in its folder after its deletion
// (Redirected) takes its item out again.
ActionOutcome QuarantineFile(const ScannedFile& file, const std::wstring& virusName,
                             const std::function<bool(HANDLE file)>& holdsThreat);
// Copies the file into the quarantine and leaves it in place (a backup before cleaning);
// false when it is not stored (a name that is a link is not read).
bool BackUpToQuarantine(const ScannedFile& file, const std::wstring& virusName);
// Finishes what a process that died while quarantining left: an item not yet listed is
// listed when its original is gone and removed when the original is still there; a listed
// item is removed only when the file at its original path is the very content stored (its
// original was never deleted), and kept, restorable, in every other case. Run when the
// engine starts and before each quarantining.
void RecoverQuarantine();
// The original's deletion at restart no longer happens (a later action took it back):
// the items of that path waiting for it are plain stored items again.
void KeepWaitingItemsStored(const std::wstring& originalPath);

// Putting a quarantined file back (the restore tool's half of the store, in
// quarantine_restore.cpp): the newest "stored" item of that original path (case
// ignored) is written to its place, which must be free and reached through real folders
// only (restore_place.h), and then leaves the store. LinkInPath: a folder of the place,
// or its own name, is a link; the item stays stored.
enum class RestoreOutcome { Restored, NotInQuarantine, PlaceTaken, LinkInPath, Failed };
RestoreOutcome RestoreFromQuarantine(const std::wstring& originalPath);

}  // namespace zel::dov
