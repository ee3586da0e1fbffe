// The restore tool's half of the quarantine store: find an item by its original path,
// write its bytes back to that place, and take the item out of the store.
#include "quarantine_store.h"

#include <windows.h>

#include <vector>

#include "base/win_handles.h"
#include "engine_paths.h"
#include "restore_place.h"
#include "text.h"

namespace zel::dov {

RestoreOutcome RestoreFromQuarantine(const std::wstring& originalPath) {
    QuarantineIndexLock hold;
    std::vector<QuarantineEntry> entries;
    if (!ReadListedEntries(&entries)) return RestoreOutcome::Failed;
    auto item = entries.rend();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->IsStored() && SameName(entry->originalPath, originalPath)) {
            item = entry;
            break;
        }
    }
    if (item == entries.rend()) return RestoreOutcome::NotInQuarantine;
    const std::wstring itemFile = ItemPath(item->id);
    RestoreOutcome outcome = RestoreOutcome::Failed;
    {
        const UniqueFileHandle bytes(
            CreateFileW(itemFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!bytes) return RestoreOutcome::Failed;
        outcome = WriteToOriginalPlace(originalPath, bytes.get());
    }
    if (outcome != RestoreOutcome::Restored) return outcome;

    // The bytes go only once the index no longer lists them: a listed item keeps its file.
    if (RewriteListedEntry(item->id, nullptr)) DeleteFileW(itemFile.c_str());
    return RestoreOutcome::Restored;
}

}  // namespace zel::dov
