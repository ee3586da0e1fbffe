#include "pending_renames.h"

#include <windows.h>

#include <vector>

#include "base/win_handles.h"
#include "named_lock.h"
#include "text.h"

namespace zel::dov {
namespace {

constexpr wchar_t kSessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";
constexpr wchar_t kNtPrefix[] = L"\\??\\";

// Held while the list is read and written back: MoveFileExW rewrites the whole value too.
constexpr wchar_t kPendingListLock[] = L"Global\\DovPendingRenames";

struct PendingRename {
    std::wstring source;
    std::wstring target;
};

// The list's pairs; empty when there is none or it cannot be read.
std::vector<PendingRename> ReadPendingList() {
    std::vector<PendingRename> pairs;
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return pairs;
    DWORD bytes = 0;
    if (RegQueryValueExW(key.get(), kPendingValue, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return pairs;
    std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 2, L'\0');
    if (RegQueryValueExW(key.get(), kPendingValue, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &bytes) !=
        ERROR_SUCCESS) {
        return pairs;
    }
    const wchar_t* const end = value.data() + value.size() - 1;
    for (const wchar_t* entry = value.data(); entry < end && *entry != L'\0';) {
        PendingRename pair;
        pair.source = entry;
        entry += pair.source.size() + 1;
        if (entry >= end) break;
        pair.target = entry;
        entry += pair.target.size() + 1;
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

bool WritePendingList(const std::vector<PendingRename>& pairs) {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS)
        return false;
    if (pairs.empty()) {
        const LSTATUS status = RegDeleteValueW(key.get(), kPendingValue);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    std::wstring value;
    for (const PendingRename& pair : pairs) {
        value += pair.source;
        value.push_back(L'\0');
        value += pair.target;
        value.push_back(L'\0');
    }
    value.push_back(L'\0');
    return RegSetValueExW(key.get(), kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                          static_cast<DWORD>(value.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool Names(const std::wstring& entry, const std::wstring& path) { return SameName(entry, kNtPrefix + path); }

// The target of a replacement names the file after "!" (replace an existing one).
bool NamesReplaced(const std::wstring& target, const std::wstring& path) {
    return !target.empty() && Names(target[0] == L'!' ? target.substr(1) : target, path);
}

}  // namespace

bool DeletionPending(const std::wstring& path) {
    for (const PendingRename& pair : ReadPendingList()) {
        if (pair.target.empty() && Names(pair.source, path)) return true;
    }
    return false;
}

bool ScheduleAtRestart(const std::wstring& path, const std::wstring& replacement) {
    NamedLockHold hold(kPendingListLock);
    if (replacement.empty()) return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    return MoveFileExW(replacement.c_str(), path.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) !=
           FALSE;
}

std::wstring RestartReplacementOf(const std::wstring& path) { return path + L".dovclean"; }

bool SupersedePendingActions(const std::wstring& path) {
    const std::wstring replacement = RestartReplacementOf(path);
    NamedLockHold hold(kPendingListLock);
    std::vector<PendingRename> pairs = ReadPendingList();
    std::vector<PendingRename> kept;
    bool deletion = false;
    bool replaced = false;
    for (PendingRename& pair : pairs) {
        if (pair.target.empty() && Names(pair.source, path)) {
            deletion = true;
        } else if (Names(pair.source, replacement) && NamesReplaced(pair.target, path)) {
            replaced = true;
        } else {
            kept.push_back(std::move(pair));
        }
    }
    if ((deletion || replaced) && !WritePendingList(kept)) return false;
    // The replacement goes once nothing is to move it in any more, and only when its entry
    // was taken out here: a file of that name without one is a user's own, or one that a
    // clean in another run has put there and is about to schedule.
    if (replaced) DeleteFileW(replacement.c_str());
    return deletion;
}

}  // namespace zel::dov
