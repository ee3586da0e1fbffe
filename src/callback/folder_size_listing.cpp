#include "callback/folder_size_listing.h"

#include <algorithm>
#include <cstddef>

#include "base/win_handles.h"
#include "callback/result_classification.h"

namespace zel {

namespace {

bool Holds(std::wstring_view folder, std::wstring_view inner) {
    return inner.size() >= folder.size() && inner.compare(0, folder.size(), folder) == 0;
}

// FNV-1a over the name's UTF-16 units.
uint64_t HashOfName(std::wstring_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (const wchar_t unit : name) {
        hash ^= static_cast<uint16_t>(unit);
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

FolderSizeListing::Entry FolderSizeListing::Listing::Find(std::wstring_view name) const {
    if (state != State::kListed) return {};
    const uint64_t hash = HashOfName(name);
    const auto at = std::lower_bound(files.begin(), files.end(), hash,
                                     [](const File& file, uint64_t wanted) { return file.nameHash < wanted; });
    if (at == files.end() || at->nameHash != hash || at->size == kReadTheFile) return {};
    return {true, at->size};
}

namespace {

// Room in the vector for one more file, such that what it holds never passes `room` bytes,
// not even while it moves to a larger block (the old block is counted until it is freed);
// false when that leaves no room.
template <class File>
bool MakeRoom(std::vector<File>& files, size_t room) {
    if (files.size() < files.capacity()) return true;
    const size_t held = files.capacity() * sizeof(File);
    const size_t most = held >= room ? 0 : (room - held) / sizeof(File);
    const size_t want = std::min(std::max<size_t>(64, files.capacity() * 2), most);
    if (want < files.size() + 1) return false;
    files.reserve(want);
    return true;
}

// The entry at `offset` of a block the file system filled, or null when it would not fit
// in the block.
const FILE_FULL_DIR_INFO* EntryAt(const std::vector<uint64_t>& block, size_t offset) {
    const size_t bytes = block.size() * sizeof(uint64_t);  // 8-byte aligned, as the entries
    if (offset > bytes || bytes - offset < sizeof(FILE_FULL_DIR_INFO)) return nullptr;
    const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(
        reinterpret_cast<const unsigned char*>(block.data()) + offset);
    if (entry->FileNameLength > bytes - offset - offsetof(FILE_FULL_DIR_INFO, FileName)) return nullptr;
    return entry;
}

}  // namespace

FolderSizeListing::Listing::State FolderSizeListing::List(std::wstring_view folder, size_t room,
                                                          std::vector<Listing::File>& files) {
    using File = Listing::File;
    // Through a handle of the folder's own, a block of entries a call: under Wine an entry
    // costs about a sixth less than through FindFirstFileExW and FindNextFileW, which copy
    // each into a record of their own. Every sharing is allowed: the listing only reads.
    const UniqueFileHandle handle(CreateFileW(std::wstring(folder).c_str(), FILE_LIST_DIRECTORY,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return Listing::State::kReadEach;
    std::vector<uint64_t> block(kEntryBlockBytes / sizeof(uint64_t));
    const size_t filesRoom = room - kEntryBlockBytes;  // the block is counted in the room
    FILE_INFO_BY_HANDLE_CLASS request = FileFullDirectoryRestartInfo;
    bool full = false;
    while (!full && GetFileInformationByHandleEx(handle.get(), request, block.data(),
                                                 static_cast<DWORD>(kEntryBlockBytes))) {
        request = FileFullDirectoryInfo;
        for (size_t offset = 0;;) {
            const FILE_FULL_DIR_INFO* entry = EntryAt(block, offset);
            if (entry == nullptr) {  // a block that does not hold what it claims answers nothing
                files = {};
                return Listing::State::kReadEach;
            }
            if (!(entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                if (!MakeRoom(files, filesRoom)) {
                    full = true;  // the files listed so far are kept; the others are read
                    break;
                }
                // A file whose size on disk may differ from its size is read on its own.
                const uint64_t size = SizeOnDiskMayDiffer(entry->FileAttributes)
                                          ? Listing::kReadTheFile
                                          : static_cast<uint64_t>(entry->EndOfFile.QuadPart);
                const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
                files.push_back({HashOfName(name), size});
            }
            if (entry->NextEntryOffset == 0) break;
            offset += entry->NextEntryOffset;
        }
    }
    if (!full && GetLastError() != ERROR_NO_MORE_FILES) {  // a listing cut short by an error answers nothing
        files = {};
        return Listing::State::kReadEach;
    }
    // What the vector does not use goes back, when the copy fits beside it in the room.
    if ((files.capacity() + files.size()) * sizeof(File) <= filesRoom) files.shrink_to_fit();
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.nameHash < b.nameHash; });
    // Names that share a hash are read, each of them.
    for (size_t i = 1; i < files.size(); ++i) {
        if (files[i].nameHash != files[i - 1].nameHash) continue;
        files[i].size = files[i - 1].size = Listing::kReadTheFile;
    }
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

namespace {

// The folder (with its closing separator) and the name of a file's path; false for a path
// of no folder or no name.
bool SplitPath(const wchar_t* path, std::wstring_view& folder, std::wstring_view& name) {
    const std::wstring_view whole(path);
    const size_t separator = whole.find_last_of(L"\\/");
    if (separator == std::wstring_view::npos || separator + 1 == whole.size()) return false;
    folder = whole.substr(0, separator + 1);
    name = whole.substr(separator + 1);
    return true;
}

}  // namespace

FolderSizeListing::Entry FolderSizeListing::AskLocked(std::wstring_view folder, std::wstring_view name, DWORD walkId,
                                                      SharedListing& toList, size_t& room) {
    Walk& walk = WalkOf(walkId);
    bool listNow = false;
    // Most files: the folder of the walk's file before.
    if (walk.path.empty() || walk.path.back()->folder != folder) {
        // The folders the walk has left are not asked about again.
        while (!walk.path.empty() && !Holds(walk.path.back()->folder, folder)) {
            walk.Left(*walk.path.back());
            if (!spare_ && walk.path.back()->Reusable(walk.path.back().use_count())) spare_ = std::move(walk.path.back());
            walk.path.pop_back();
        }
        if (walk.path.empty() || walk.path.back()->folder != folder) {
            SharedListing held = HeldByAnotherWalk(folder, walk);
            if (!held) {
                if (spare_) {
                    held = std::move(spare_);
                    held->Reuse(folder);
                } else {
                    held = std::make_shared<Listing>(folder, charged_);
                }
                listNow = walk.RecentFoldersWorthAListing();
            }
            walk.path.push_back(std::move(held));
        }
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
    return current.Find(name);
}

uint64_t FolderSizeListing::ListAndSize(SharedListing& toList, const wchar_t* path, size_t room) {
    std::wstring_view folder, name;
    SplitPath(path, folder, name);  // a path handed out for a listing has both
    // Listed apart, then filled in under the lock: the other threads' sizes do not wait.
    std::vector<Listing::File> files;
    const Listing::State state = List(folder, room, files);
    Entry entry;
    {
        RankedLockHold hold(lock_);
        toList->state = state;
        toList->files = std::move(files);
        const size_t kept = toList->Bytes();
        charged_ -= toList->reserved - kept;
        toList->reserved = kept;
        entry = toList->Find(name);
        toList.reset();  // a listing no walk holds any more gives its room back under the lock
    }
    return entry.listed ? entry.size : GetFileSizeOnDisk(path);
}

uint64_t FolderSizeListing::SizeOnDisk(const wchar_t* path, DWORD walk) {
    const AskedFile file{path, walk};
    return SumOfSizesOnDisk(&file, 1);
}

uint64_t FolderSizeListing::SumOfSizesOnDisk(const AskedFile* files, size_t count) {
    uint64_t sum = 0;
    const wchar_t* toRead[kAskedAtOnce];
    size_t at = 0;
    while (at < count) {
        size_t reads = 0;
        SharedListing toList;
        const wchar_t* listedPath = nullptr;
        size_t room = 0;
        {
            RankedLockHold hold(lock_);
            const size_t end = std::min(count, at + kAskedAtOnce);
            // Up to a listing that begins: it is made, and its file sized, after the reads.
            for (; at < end && !toList; ++at) {
                const wchar_t* path = files[at].path;
                if (path == nullptr || *path == L'\0') continue;
                std::wstring_view folder, name;
                if (!SplitPath(path, folder, name)) {
                    toRead[reads++] = path;
                    continue;
                }
                const Entry entry = AskLocked(folder, name, files[at].walk, toList, room);
                if (toList) {
                    listedPath = path;
                } else if (entry.listed) {
                    sum += entry.size;
                } else {
                    toRead[reads++] = path;
                }
            }
        }
        for (size_t i = 0; i < reads; ++i) sum += GetFileSizeOnDisk(toRead[i]);
        if (toList) sum += ListAndSize(toList, listedPath, room);
    }
    return sum;
}

}  // namespace zel
