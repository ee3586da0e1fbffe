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

namespace {

template <class File>
size_t BytesOf(size_t chars, size_t files) {
    return chars * sizeof(wchar_t) + files * sizeof(File);
}

// Room in both vectors for one more file of `length` characters, such that what they
// hold never passes `room` bytes, not even while one of them moves to a larger block (the
// old block is counted until it is freed); false when that leaves no room.
template <class File>
bool MakeRoom(std::vector<wchar_t>& names, std::vector<File>& files, size_t length, size_t room) {
    const size_t held = BytesOf<File>(names.capacity(), files.capacity());
    if (files.size() == files.capacity()) {
        const size_t most = held >= room ? 0 : (room - held) / sizeof(File);
        const size_t want = std::min(std::max<size_t>(64, files.capacity() * 2), most);
        if (want < files.size() + 1) return false;
        files.reserve(want);
    }
    if (names.size() + length > names.capacity()) {
        const size_t heldNow = BytesOf<File>(names.capacity(), files.capacity());
        const size_t most = heldNow >= room ? 0 : (room - heldNow) / sizeof(wchar_t);
        const size_t want = std::min(std::max<size_t>({1024, names.capacity() * 2, names.size() + length}), most);
        if (want < names.size() + length) return false;
        names.reserve(want);
    }
    return true;
}

// Gives back what the vector does not use, when the copy fits beside it in the room.
template <class Vector>
void ShrinkWithin(Vector& vector, size_t held, size_t room) {
    if (held + vector.size() * sizeof(typename Vector::value_type) <= room) vector.shrink_to_fit();
}

}  // namespace

FolderSizeListing::Listing::State FolderSizeListing::List(std::wstring_view folder, size_t room,
                                                          std::vector<wchar_t>& names,
                                                          std::vector<Listing::File>& files) {
    const std::wstring pattern = std::wstring(folder) + L'*';
    WIN32_FIND_DATAW data;
    UniqueFindHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                             nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!search) return Listing::State::kReadEach;
    bool full = false;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const size_t length = wcslen(data.cFileName);
        if (!MakeRoom(names, files, length, room)) {
            full = true;  // the files listed so far are kept; the others are read
            break;
        }
        files.push_back({(static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                         static_cast<uint32_t>(names.size()), static_cast<uint32_t>(length), data.dwFileAttributes});
        names.insert(names.end(), data.cFileName, data.cFileName + length);
    } while (FindNextFileW(search.get(), &data));
    if (!full && GetLastError() != ERROR_NO_MORE_FILES) {  // a listing cut short by an error answers nothing
        names = {};
        files = {};
        return Listing::State::kReadEach;
    }
    ShrinkWithin(names, BytesOf<Listing::File>(names.capacity(), files.capacity()), room);
    ShrinkWithin(files, BytesOf<Listing::File>(names.capacity(), files.capacity()), room);
    const auto nameOf = [&names](const Listing::File& file) {
        return std::wstring_view(names.data() + file.nameStart, file.nameLength);
    };
    std::sort(files.begin(), files.end(),
              [&](const Listing::File& a, const Listing::File& b) { return nameOf(a) < nameOf(b); });
    return Listing::State::kListed;
}

void FolderSizeListing::Walk::Left(const Listing& folder) {
    recentFiles[recentCount++ % 4] = folder.asked;
}

bool FolderSizeListing::Walk::RecentFoldersWorthAListing() const {
    const uint32_t kept = std::min<uint32_t>(recentCount, 4);
    if (kept == 0) return false;
    uint64_t files = 0;
    for (uint32_t i = 0; i < kept; ++i) files += recentFiles[i];
    return files >= uint64_t(kFilesWorthAListing) * kept;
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

bool FolderSizeListing::ReserveRoom(Listing& listing) {
    const size_t left = charged_ >= kListingsBytes ? 0 : kListingsBytes - charged_;
    const size_t room = std::min(kListingBytes, left);
    if (room < kSmallestRoom) return false;
    listing.reserved = room;
    charged_ += room;
    return true;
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
        while (!walk.path.empty() && !Holds(walk.path.back()->folder, folder)) {
            walk.Left(*walk.path.back());
            walk.path.pop_back();
        }
        bool listNow = false;
        if (walk.path.empty() || walk.path.back()->folder != folder) {
            SharedListing held = HeldByAnotherWalk(folder, walk);
            if (!held) {
                held = std::make_shared<Listing>(folder, charged_);
                listNow = walk.RecentFoldersWorthAListing();
            }
            walk.path.push_back(std::move(held));
        }
        Listing& current = *walk.path.back();
        ++current.asked;
        if (current.state == Listing::State::kCounting && (listNow || current.asked >= kFilesWorthAListing)) {
            if (ReserveRoom(current)) {
                current.state = Listing::State::kListing;
                room = current.reserved;
                toList = walk.path.back();
            } else {
                current.state = Listing::State::kReadEach;
            }
        }
        entry = current.Find(name);
    }
    if (toList) {
        // Listed apart, then filled in under the lock: the other threads' sizes do not wait.
        std::vector<wchar_t> names;
        std::vector<Listing::File> files;
        const Listing::State state = List(folder, room, names, files);
        RankedLockHold hold(lock_);
        toList->state = state;
        toList->names = std::move(names);
        toList->files = std::move(files);
        const size_t kept = toList->Bytes();
        charged_ -= toList->reserved - kept;
        toList->reserved = kept;
        entry = toList->Find(name);
        toList.reset();  // a listing no walk holds any more gives its room back under the lock
    }
    if (!entry.listed) return GetFileSizeOnDisk(path);
    return SizeOnDiskOf(path, entry.attributes, entry.size);
}

}  // namespace zel
