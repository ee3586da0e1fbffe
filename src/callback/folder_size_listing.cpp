#include "callback/folder_size_listing.h"

#include <algorithm>

#include "base/win_handles.h"
#include "callback/result_classification.h"

namespace zel {

namespace {

bool Holds(std::wstring_view folder, std::wstring_view inner) {
    return inner.size() >= folder.size() && inner.compare(0, folder.size(), folder) == 0;
}

}  // namespace

FolderSizeListing::Entry FolderSizeListing::Listing::Find(std::wstring_view name) const {
    if (state != State::kListed) return {};
    const auto at = std::lower_bound(files.begin(), files.end(), name,
                                     [this](const File& file, std::wstring_view wanted) { return NameOf(file) < wanted; });
    if (at == files.end() || NameOf(*at) != name) return {};
    return {true, at->attributes, at->size};
}

void FolderSizeListing::List(std::wstring_view folder, size_t room, Listing& out) {
    out.state = Listing::State::kReadEach;
    const std::wstring pattern = std::wstring(folder) + L'*';
    WIN32_FIND_DATAW data;
    UniqueFindHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search) return;
    std::wstring names;
    std::vector<Listing::File> files;
    size_t bytes = 0;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const size_t length = wcslen(data.cFileName);
        bytes += sizeof(Listing::File) + length * sizeof(wchar_t);
        if (bytes > room) return;  // too many to keep: its files are read one by one
        files.push_back({(static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                         static_cast<uint32_t>(names.size()), static_cast<uint32_t>(length), data.dwFileAttributes});
        names.append(data.cFileName, length);
    } while (FindNextFileW(search.get(), &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) return;  // a listing cut short answers nothing
    names.shrink_to_fit();
    files.shrink_to_fit();
    out.names = std::move(names);
    out.files = std::move(files);
    std::sort(out.files.begin(), out.files.end(),
              [&out](const Listing::File& a, const Listing::File& b) { return out.NameOf(a) < out.NameOf(b); });
    out.state = Listing::State::kListed;
}

FolderSizeListing::Walk& FolderSizeListing::WalkOf(DWORD thread) {
    ++uses_;
    for (Walk& walk : walks_) {
        if (walk.thread != thread) continue;
        walk.lastUse = uses_;
        return walk;
    }
    if (walks_.size() < kWalksKept) {
        walks_.push_back({thread, uses_, {}});
        return walks_.back();
    }
    Walk& oldest = *std::min_element(walks_.begin(), walks_.end(),
                                     [](const Walk& a, const Walk& b) { return a.lastUse < b.lastUse; });
    oldest = {thread, uses_, {}};
    return oldest;
}

FolderSizeListing::SharedListing FolderSizeListing::HeldByAnotherWalk(std::wstring_view folder,
                                                                       const Walk& mine) const {
    for (const Walk& walk : walks_) {
        if (&walk == &mine) continue;
        for (const SharedListing& held : walk.path) {
            if (held->folder == folder) return held;
        }
    }
    return nullptr;
}

// A listing held by several walks counts once per walk: the room errs on the small side.
size_t FolderSizeListing::RoomLeft() const {
    size_t kept = 0;
    for (const Walk& walk : walks_) {
        for (const SharedListing& held : walk.path) kept += held->Bytes();
    }
    return kept >= kListingsBytes ? 0 : std::min(kListingBytes, kListingsBytes - kept);
}

uint64_t FolderSizeListing::SizeOnDisk(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return 0;
    const std::wstring_view whole(path);
    const size_t separator = whole.find_last_of(L"\\/");
    if (separator == std::wstring_view::npos || separator + 1 == whole.size()) return GetFileSizeOnDisk(path);
    const std::wstring_view folder = whole.substr(0, separator + 1);
    const std::wstring_view name = whole.substr(separator + 1);

    Entry entry;
    SharedListing toList;
    size_t room = 0;
    {
        RankedLockHold hold(lock_);
        Walk& walk = WalkOf(GetCurrentThreadId());
        // The folders the walk has left are not asked about again.
        while (!walk.path.empty() && !Holds(walk.path.back()->folder, folder)) walk.path.pop_back();
        if (!walk.path.empty() && walk.path.back()->folder == folder) {
            entry = walk.path.back()->Find(name);
        } else if (SharedListing held = HeldByAnotherWalk(folder, walk)) {
            walk.path.push_back(held);
            entry = held->Find(name);
        } else {
            room = RoomLeft();
            toList = std::make_shared<Listing>(folder);
            walk.path.push_back(toList);
        }
    }
    if (toList) {
        // Listed apart, then filled in under the lock: the other threads' sizes do not wait.
        Listing listed(folder);
        List(folder, room, listed);
        RankedLockHold hold(lock_);
        toList->state = listed.state;
        toList->names = std::move(listed.names);
        toList->files = std::move(listed.files);
        entry = toList->Find(name);
    }
    if (!entry.listed) return GetFileSizeOnDisk(path);
    return SizeOnDiskOf(path, entry.attributes, entry.size);
}

}  // namespace zel
