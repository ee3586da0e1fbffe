#include "callback/folder_size_listing.h"

#include <algorithm>

#include "base/win_handles.h"
#include "callback/result_classification.h"

namespace zel {

const FolderSizeListing::Folder::File* FolderSizeListing::Folder::Find(std::wstring_view name) const {
    const auto at = std::lower_bound(files.begin(), files.end(), name,
                                     [this](const File& file, std::wstring_view wanted) { return NameOf(file) < wanted; });
    if (at == files.end() || NameOf(*at) != name) return nullptr;
    return &*at;
}

bool FolderSizeListing::List(std::wstring_view folder, Folder& out) {
    out.path.assign(folder);
    out.names.clear();
    out.files.clear();
    const std::wstring pattern = out.path + L'*';
    WIN32_FIND_DATAW data;
    UniqueFindHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search) return false;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const size_t length = wcslen(data.cFileName);
        out.files.push_back({out.names.size(), length, data.dwFileAttributes,
                             (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
        out.names.append(data.cFileName, length);
    } while (FindNextFileW(search.get(), &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) return false;  // a listing cut short answers nothing
    std::sort(out.files.begin(), out.files.end(),
              [&out](const Folder::File& a, const Folder::File& b) { return out.NameOf(a) < out.NameOf(b); });
    return true;
}

const FolderSizeListing::Folder* FolderSizeListing::ListingOf(std::wstring_view folder) {
    for (Folder& kept : folders_) {
        if (kept.path == folder) {
            kept.lastUse = ++uses_;
            return &kept;
        }
    }
    Folder listed;
    if (!List(folder, listed)) return nullptr;
    listed.lastUse = ++uses_;
    if (folders_.size() < kFoldersKept) {
        folders_.push_back(std::move(listed));
        return &folders_.back();
    }
    Folder& oldest = *std::min_element(folders_.begin(), folders_.end(),
                                       [](const Folder& a, const Folder& b) { return a.lastUse < b.lastUse; });
    oldest = std::move(listed);
    return &oldest;
}

uint64_t FolderSizeListing::SizeOnDisk(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return 0;
    const std::wstring_view whole(path);
    const size_t separator = whole.find_last_of(L"\\/");
    if (separator == std::wstring_view::npos || separator + 1 == whole.size()) return GetFileSizeOnDisk(path);
    DWORD attributes = 0;
    uint64_t size = 0;
    {
        RankedLockHold hold(lock_);
        const Folder* folder = ListingOf(whole.substr(0, separator + 1));
        const Folder::File* file = folder ? folder->Find(whole.substr(separator + 1)) : nullptr;
        if (file == nullptr) return GetFileSizeOnDisk(path);
        attributes = file->attributes;
        size = file->size;
    }
    return SizeOnDiskOf(path, attributes, size);
}

}  // namespace zel
