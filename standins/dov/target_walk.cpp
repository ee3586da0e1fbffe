/*
 * Lists the files a task's targets name in a fixed order, and supplies the fixed drive roots and
 * the system folder that targets start from. WalkPath checks the target once. A file is visited
 * alone, as its own root. A folder goes to WalkFolder, which reads a folder's whole listing, sorts
 * it by name ignoring case, and descends into each sub-folder at its place among the files, depth
 * first. A visitor's false ends the walk at every level. A target or folder that cannot be read is
 * passed over as if empty.
 */
#include "target_walk.h"

#include <algorithm>
#include <vector>

#include "base/win_handles.h"

namespace zel::dov {
namespace {

// At least 3 characters are kept, so "C:\" keeps its separator while "C:\Data\\" becomes
// "C:\Data".
std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// No second separator is added after a root: "C:\" and "x" give "C:\x", while "C:\Data" and "x"
// give "C:\Data\x".
std::wstring Join(const std::wstring& folder, const wchar_t* name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
    return folder + L"\\" + name;
}

// Under Wine a drive can map the Unix root; that is the host's file system, not a disk.
bool MapsWholeUnixRoot(const std::wstring& root) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    // The Wine export is looked up once. Where it is absent, toUnix is null and no drive is
    // excluded. The Unix name it returns is freed from the process heap.
    static const auto toUnix = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (toUnix == nullptr) return false;
    char* unixName = toUnix(root.c_str());
    if (unixName == nullptr) return false;
    const bool whole = std::string(unixName) == "/";
    HeapFree(GetProcessHeap(), 0, unixName);
    return whole;
}

struct Entry {
    std::wstring name;
    bool folder;
    uint64_t size;
};

bool WalkFolder(const std::wstring& root, const std::wstring& folder, const FolderFilter& skipFolder,
                const FileVisitor& visit) {
    std::vector<Entry> entries;
    {
        WIN32_FIND_DATAW data;
        // The find handle lives only in this block, so it is closed before any sub-folder is
        // walked and open handles do not pile up with depth.
        UniqueFindHandle find(FindFirstFileExW(Join(folder, L"*").c_str(), FindExInfoBasic, &data,
                                               FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
        if (!find) return true;
        do {
            if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
            const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // Links are not followed: a link loop would never end.
            if (isFolder && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
            entries.push_back({data.cFileName, isFolder,
                               (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
        } while (FindNextFileW(find.get(), &data));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return CompareStringOrdinal(a.name.c_str(), -1, b.name.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    for (const Entry& entry : entries) {
        const std::wstring path = Join(folder, entry.name.c_str());
        if (entry.folder) {
            // The filter gets the full path, and a folder it rejects is left out with everything
            // below it.
            if (skipFolder(path)) continue;
            if (!WalkFolder(root, path, skipFolder, visit)) return false;
        } else if (!visit({path, entry.size, root})) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::wstring> FixedDriveRoots() {
    std::vector<std::wstring> roots;
    // The returned length counts the terminating null, so more than 1 means a non-empty value.
    // "C:\;;D:\Data" gives two roots, because empty pieces are dropped.
    const DWORD needed = GetEnvironmentVariableW(L"DOV_FIXED_DRIVES", nullptr, 0);
    if (needed > 1) {
        std::vector<wchar_t> buffer(needed);
        GetEnvironmentVariableW(L"DOV_FIXED_DRIVES", buffer.data(), needed);
        std::wstring list(buffer.data());
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(L';', start);
            if (end == std::wstring::npos) end = list.size();
            if (end > start) roots.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return roots;
    }
    wchar_t drives[256] = {};
    // The buffer holds 255 characters plus a final null. A longer list makes the call return the
    // size it needs, and then no roots are returned.
    const DWORD length = GetLogicalDriveStringsW(255, drives);
    if (length == 0 || length > 255) return roots;
    for (const wchar_t* root = drives; *root != L'\0'; root += wcslen(root) + 1) {
        if (GetDriveTypeW(root) == DRIVE_FIXED && !MapsWholeUnixRoot(root)) roots.emplace_back(root);
    }
    return roots;
}

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // A failed or truncated read gives an empty string.
    return n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}

bool WalkPath(const std::wstring& path, const FolderFilter& skipFolder, const FileVisitor& visit) {
    const std::wstring target = WithoutTrailingSeparator(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A missing or unreadable target is passed over, and the walk still answers true.
    if (target.empty() || !GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data)) return true;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return visit({target, (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, target});
    }
    // The filter can leave out a folder target itself, not only folders below it.
    if (skipFolder(target)) return true;
    return WalkFolder(target, target, skipFolder, visit);
}

}  // namespace zel::dov
