#include "quarantine_store.h"

#include <windows.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "engine_paths.h"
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

std::string LocalTimeText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond);
    return text;
}

std::wstring NotePath(const std::wstring& id) { return QuarantineDirectory() + L"\\" + id + L".note"; }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string IndexLine(const std::wstring& id, const std::wstring& path, const std::wstring& virusName,
                      const char* state) {
    return ToUtf8(id) + "\t" + ToUtf8(path) + "\t" + ToUtf8(virusName) + "\t" + LocalTimeText() + "\t" + state +
           "\r\n";
}

// One line appended with one write and flushed to the disk; the caller holds the index lock.
bool AppendIndexLine(const std::string& line) {
    UniqueFileHandle index(CreateFileW(QuarantineIndexPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD done = 0;
    return index && WriteFile(index.get(), line.data(), static_cast<DWORD>(line.size()), &done, nullptr) &&
           done == line.size() && FlushFileBuffers(index.get());
}

// The index line of the item (without its CR LF), "" when it is not listed.
std::string ListedLine(const std::wstring& id) {
    std::string index;
    if (!ReadFileContent(QuarantineIndexPath(), index)) return std::string();
    const std::string key = ToUtf8(id) + "\t";
    for (const std::string& line : IndexLines(index)) {
        if (line.compare(0, key.size(), key) == 0) return line;
    }
    return std::string();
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
//                                         (kept when the move waits for a restart)
//   listed, original there, a backup      done: the note goes
//   not listed, original there            the item goes
//   not listed, original gone, bytes kept the item is listed from its note
void RecoverItem(const std::wstring& id) {
    std::string note;
    if (!ReadFileContent(NotePath(id), note)) return;
    const size_t kindEnd = note.find("\r\n");
    if (kindEnd == std::string::npos) return;
    const std::string kind = note.substr(0, kindEnd);
    const std::string line = note.substr(kindEnd + 2);
    const size_t pathStart = line.find('\t');
    const size_t pathEnd = pathStart == std::string::npos ? pathStart : line.find('\t', pathStart + 1);
    if ((kind != kMoveNote && kind != kBackupNote) || pathEnd == std::string::npos) return;  // not ours
    const bool originalThere = Exists(FromUtf8(line.substr(pathStart + 1, pathEnd - pathStart - 1)));
    const std::string listed = ListedLine(id);
    if (!listed.empty()) {
        const bool waitsForRestart = listed.size() >= 11 && listed.compare(listed.size() - 11, 11, "\tat-restart") == 0;
        if (originalThere && kind == kMoveNote && !waitsForRestart) {
            if (!ReplaceListedLine(id, std::string())) return;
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
    if (AppendIndexLine(line)) DeleteFileW(NotePath(id).c_str());
}

// Writes the item's note (its kind and index line to be), then its bytes, then lists it,
// each on disk before the next; false (and nothing left) when one fails. copiedStep names
// the moment the bytes are stored and not yet listed.
bool StoreAndList(const std::wstring& path, const std::wstring& id, const char* kind, const std::string& line,
                  const char* copiedStep) {
    if (!ReplaceFileContent(NotePath(id), std::string(kind) + "\r\n" + line)) return false;
    TerminationPoint("quarantine.noted");
    std::string content;
    if (!ReadFileContent(path, content) || !ReplaceFileContent(ItemPath(id), content)) {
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

QuarantineIndexLock::QuarantineIndexLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\DovQuarantineIndex")) {
    if (mutex_) WaitForSingleObject(mutex_.get(), INFINITE);
}

QuarantineIndexLock::~QuarantineIndexLock() {
    if (mutex_) ReleaseMutex(mutex_.get());
}

std::wstring QuarantineIndexPath() { return QuarantineDirectory() + L"\\index.txt"; }

std::wstring ItemPath(const std::wstring& id) { return QuarantineDirectory() + L"\\" + id + L".qtn"; }

// Rewrites the index with the item's line replaced (or left out when replacement is "");
// the caller holds the index lock.
bool ReplaceListedLine(const std::wstring& id, const std::string& replacement) {
    std::string index;
    if (!ReadFileContent(QuarantineIndexPath(), index)) return false;
    const std::string key = ToUtf8(id) + "\t";
    std::string rest;
    for (const std::string& line : IndexLines(index)) {
        rest += line.compare(0, key.size(), key) == 0 ? replacement : line + "\r\n";
    }
    return ReplaceFileContent(QuarantineIndexPath(), rest);
}


std::vector<std::string> IndexLines(const std::string& index) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < index.size();) {
        size_t end = index.find("\r\n", start);
        if (end == std::string::npos) end = index.size();
        if (end > start) lines.push_back(index.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

void RecoverQuarantine() {
    QuarantineIndexLock hold;
    RecoverQuarantineHeld();
}

// The order keeps the file somewhere at every moment: the note and the bytes are on disk
// before the index lists the item, and the index lists it before the original goes. A
// process that dies on the way leaves a note, which RecoverQuarantine finishes.
ActionOutcome QuarantineFile(const std::wstring& path, const std::wstring& virusName) {
    QuarantineIndexLock hold;
    RecoverQuarantineHeld();
    const std::wstring id = NewItemId();
    const std::string line = IndexLine(id, path, virusName, "stored");
    if (!StoreAndList(path, id, kMoveNote, line, "quarantine.copied")) return ActionOutcome::Failed;
    TerminationPoint("quarantine.listed");
    if (DeleteFileW(path.c_str())) {
        TerminationPoint("quarantine.deleted");
        DeleteFileW(NotePath(id).c_str());
        return ActionOutcome::Done;
    }
    // In use: listed as waiting for the restart before the original is scheduled to go.
    if (GetLastError() == ERROR_SHARING_VIOLATION &&
        ReplaceListedLine(id, IndexLine(id, path, virusName, "at-restart"))) {
        if (MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            DeleteFileW(NotePath(id).c_str());
            return ActionOutcome::AtRestart;
        }
    }
    if (ReplaceListedLine(id, std::string())) RemoveItem(id);
    return ActionOutcome::Failed;
}

bool BackUpToQuarantine(const std::wstring& path, const std::wstring& virusName) {
    QuarantineIndexLock hold;
    RecoverQuarantineHeld();
    const std::wstring id = NewItemId();
    const std::string line = IndexLine(id, path, virusName, "stored");
    if (!StoreAndList(path, id, kBackupNote, line, "backup.copied")) return false;
    DeleteFileW(NotePath(id).c_str());
    return true;
}

}  // namespace zel::dov
