#include "quarantine_store.h"

#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <string>
#include <vector>

#include "engine_paths.h"
#include "pending_renames.h"
#include "base/win_handles.h"
#include "termination_points.h"
#include "text.h"

namespace zel::dov {
namespace {

std::wstring NewItemId() {
    GUID id{};
    CoCreateGuid(&id);
    wchar_t text[40];
    swprintf(text, 40, L"%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", id.Data1, id.Data2, id.Data3, id.Data4[0],
             id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

std::wstring NotePath(const std::wstring& id) { return QuarantineDirectory() + L"\\" + id + L".note"; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

QuarantineEntry NewEntry(const std::wstring& path, const std::wstring& virusName) {
    return QuarantineEntry{NewItemId(), path, virusName, LocalTimeText(), kStoredState};
}

// One line appended with one write and flushed to the disk; the caller holds the index lock.
bool AppendIndexLine(const std::string& line) {
    UniqueFileHandle index(CreateFileW(QuarantineIndexPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    return index && WriteFile(index.get(), line.data(), static_cast<DWORD>(line.size()), &done, nullptr) &&
           done == line.size() && FlushFileBuffers(index.get());
}

// The item's entry among the listed ones; null when it is not listed.
const QuarantineEntry* FindEntry(const std::vector<QuarantineEntry>& entries, const std::wstring& id) {
    for (const QuarantineEntry& entry : entries) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// The kinds of an item's note: a move takes the original away, a backup leaves it.
constexpr char kMoveNote[] = "move";
constexpr char kBackupNote[] = "backup";

// The item's bytes and its note.
void RemoveItem(const std::wstring& id) {
    DeleteFileW(ItemPath(id).c_str());
    DeleteFileW(NotePath(id).c_str());
}

// The names of the quarantine folder's files that match the pattern.
std::vector<std::wstring> FilesMatching(const wchar_t* pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const UniqueFindHandle search(FindFirstFileW((QuarantineDirectory() + L"\\" + pattern).c_str(), &found));
    if (!search) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    return names;
}

// Finishes one item whose quarantining ended before its note was removed (the process
// died): nothing may be lost and nothing left twice. The caller holds the index lock.
//   listed, original gone                 done: the note goes
//   listed, original there, a move        the original was never deleted: the item goes
//                                         when the file there is the very content stored
//                                         (kept when the original's deletion waits for
//                                         the restart; listed as waiting but not yet
//                                         scheduled is not done: the item goes); a file
//                                         of other content is a new one: the item stays
//   listed, original there, a backup      done: the note goes
//   not listed, original there            the item goes
//   not listed, original gone, bytes kept the item is listed from its note
void RecoverItem(const std::wstring& id) {
    std::string note;
    if (!ReadFileContent(NotePath(id), note)) return;
    const size_t kindEnd = note.find("\r\n");
    if (kindEnd == std::string::npos) return;
    const std::string kind = note.substr(0, kindEnd);
    const std::vector<std::string> noteLines = IndexLines(note.substr(kindEnd + 2));
    QuarantineEntry noted;
    if ((kind != kMoveNote && kind != kBackupNote) || noteLines.size() != 1 || !ParseEntry(noteLines[0], &noted))
        return;  // not ours
    // An index that cannot be read says nothing of the item: everything stays until it can.
    std::vector<QuarantineEntry> entries;
    if (!ReadListedEntries(&entries)) return;
    const bool originalThere = Exists(noted.originalPath);
    if (const QuarantineEntry* listed = FindEntry(entries, id)) {
        const bool deletedAtRestart = listed->WaitsForRestart() && DeletionPending(noted.originalPath);
        if (originalThere && kind == kMoveNote && !deletedAtRestart && SameContent(noted.originalPath, ItemPath(id))) {
            if (!RewriteListedEntry(id, nullptr)) return;
            RemoveItem(id);
            return;
        }
        DeleteFileW(NotePath(id).c_str());
        return;
    }
    if (originalThere || !Exists(ItemPath(id))) {
        RemoveItem(id);
        return;
    }
    if (AppendIndexLine(noteLines[0] + "\r\n")) DeleteFileW(NotePath(id).c_str());
}

// Writes the item's note (its kind and index line to be), then its bytes from the open
// file, then lists it, each on disk before the next; false (and nothing left) when one
// fails. copiedStep names the moment the bytes are stored and not yet listed.
bool StoreAndList(HANDLE source, const QuarantineEntry& entry, const char* kind, const char* copiedStep) {
    const std::wstring& id = entry.id;
    const std::string line = FormatEntry(entry) + "\r\n";
    if (!ReplaceFileContent(NotePath(id), std::string(kind) + "\r\n" + line)) return false;
    TerminationPoint("quarantine.noted");
    const std::wstring copy = WriteBeside(ItemPath(id), [&](HANDLE file) { return CopyRest(source, 0, file); });
    if (copy.empty() ||
        !MoveFileExW(copy.c_str(), ItemPath(id).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (!copy.empty()) DeleteFileW(copy.c_str());
        RemoveItem(id);
        return false;
    }
    TerminationPoint(copiedStep);
    if (AppendIndexLine(line)) return true;
    RemoveItem(id);
    return false;
}

// Every writer of the folder holds the index lock: under it, a temporary file is what a
// write cut short left, and a note an item whose quarantining did not finish.
void RecoverQuarantineHeld() {
    for (const std::wstring& name : FilesMatching(L"*.new")) DeleteFileW((QuarantineDirectory() + L"\\" + name).c_str());
    for (const std::wstring& name : FilesMatching(L"*.note")) RecoverItem(name.substr(0, name.size() - 5));
}

}  // namespace

QuarantineIndexLock::QuarantineIndexLock() : hold_(L"Global\\DovQuarantineIndex") {}

std::wstring QuarantineIndexPath() { return QuarantineDirectory() + L"\\index.txt"; }

std::wstring ItemPath(const std::wstring& id) { return QuarantineDirectory() + L"\\" + id + L".qtn"; }

bool ReadListedEntries(std::vector<QuarantineEntry>* entries) {
    std::string index;
    if (!ReadFileContentOrNothing(QuarantineIndexPath(), index)) return false;
    for (const std::string& line : IndexLines(index)) {
        QuarantineEntry entry;
        if (ParseEntry(line, &entry)) entries->push_back(std::move(entry));
    }
    return true;
}

// Lines of another form are kept as they are.
bool RewriteListedEntry(const std::wstring& id, const QuarantineEntry* replacement) {
    std::string index;
    if (!ReadFileContent(QuarantineIndexPath(), index)) return false;
    std::string rest;
    for (const std::string& line : IndexLines(index)) {
        QuarantineEntry entry;
        if (!ParseEntry(line, &entry) || entry.id != id) {
            rest += line + "\r\n";
        } else if (replacement != nullptr) {
            rest += FormatEntry(*replacement) + "\r\n";
        }
    }
    return ReplaceFileContent(QuarantineIndexPath(), rest);
}

void RecoverQuarantine() {
    QuarantineIndexLock hold;
    RecoverQuarantineHeld();
}

// The order keeps the file somewhere at every moment: the note and the bytes are on disk
// before the index lists the item, and the index lists it before the original goes. A
// process that dies on the way leaves a note, which RecoverQuarantine finishes.
ActionOutcome QuarantineFile(const ScannedFile& file, const std::wstring& virusName,
                             const std::function<bool(HANDLE file)>& holdsThreat) {
    QuarantineIndexLock hold;
    RecoverQuarantineHeld();
    // Others may read the file, nobody may write or delete it until it is deleted here.
    UniqueFileHandle original;
    NameOpen open = file.Open(GENERIC_READ | DELETE, FILE_SHARE_READ, &original);
    const bool inUse = open == NameOpen::Failed && GetLastError() == ERROR_SHARING_VIOLATION;
    if (inUse) open = file.Open(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &original);
    if (open == NameOpen::Link) return ActionOutcome::Link;
    if (open != NameOpen::Opened) return ActionOutcome::Failed;
    if (!holdsThreat(original.get())) return ActionOutcome::Changed;
    QuarantineEntry entry = NewEntry(file.Path(), virusName);
    const std::wstring& id = entry.id;
    if (!StoreAndList(original.get(), entry, kMoveNote, "quarantine.copied")) return ActionOutcome::Failed;
    TerminationPoint("quarantine.listed");
    ActionOutcome failure = ActionOutcome::Failed;
    if (!inUse) {
        const ScannedFile::Deletion deletion = file.DeleteAndConfirm(std::move(original), file.Name());
        if (deletion == ScannedFile::Deletion::Gone) {
            TerminationPoint("quarantine.deleted");
            DeleteFileW(NotePath(id).c_str());
            return ActionOutcome::Done;
        }
        if (deletion == ScannedFile::Deletion::StillThere) failure = ActionOutcome::Redirected;
    } else {
        // In use: listed as waiting for the restart before the original is scheduled to go.
        original.reset();
        entry.state = kAtRestartState;
        if (RewriteListedEntry(id, &entry)) {
            TerminationPoint("quarantine.at-restart");
            if (ScheduleAtRestart(file.Path(), std::wstring())) {
                TerminationPoint("quarantine.scheduled");
                DeleteFileW(NotePath(id).c_str());
                return ActionOutcome::AtRestart;
            }
        }
    }
    if (RewriteListedEntry(id, nullptr)) RemoveItem(id);
    return failure;
}

bool BackUpToQuarantine(const ScannedFile& file, const std::wstring& virusName) {
    QuarantineIndexLock hold;
    RecoverQuarantineHeld();
    UniqueFileHandle original;
    if (file.Open(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &original) != NameOpen::Opened) {
        return false;
    }
    const QuarantineEntry entry = NewEntry(file.Path(), virusName);
    if (!StoreAndList(original.get(), entry, kBackupNote, "backup.copied")) return false;
    DeleteFileW(NotePath(entry.id).c_str());
    return true;
}

void KeepWaitingItemsStored(const std::wstring& originalPath) {
    QuarantineIndexLock hold;
    std::vector<QuarantineEntry> entries;
    if (!ReadListedEntries(&entries)) return;
    for (QuarantineEntry& entry : entries) {
        if (!entry.WaitsForRestart() || !SameName(entry.originalPath, originalPath)) continue;
        entry.state = kStoredState;
        RewriteListedEntry(entry.id, &entry);
    }
}

}  // namespace zel::dov
