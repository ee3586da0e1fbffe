// Sizes on disk of the files a full-disk scan begins, from one listing of each folder
// instead of one attribute read per file: one directory listing gives the attributes and
// sizes of all of a folder's files for a fraction of one read each.
//
// Which listings are kept: each engine thread walks its targets depth first, so the
// folders it will still ask about are those on its current path (it comes back to a
// folder after each of the sub-trees that sort among its files, and never after leaving
// it). A walk is kept per calling thread, with the listings of the folders on its path;
// a folder another walk holds is shared, not listed again. So a walk lists a folder at
// most once, whatever the tree's shape, and a file costs no read at all, or one when the
// listing does not hold it (made after it, or named otherwise), when its folder could not
// be listed whole within the room below (its files are then read one by one), or when
// another thread is listing it just then.
//
// Memory stays bounded: one listing holds at most kListingBytes, the kept ones together
// about kListingsBytes (each listing is given the room the others leave when it begins),
// and at most kWalksKept walks are kept (the least recently used goes). No lock is held
// while a folder is listed.
//
// The size is the one the listing saw, not the file's size when it begins: a file grown
// since reports its earlier size. That is kept on purpose: the bytes scanned only feed the
// byte-progress estimate, whose scale (the used bytes of the disks) was read when the
// target was appended, before any listing; a listing's size is no older than that scale,
// and the estimate stays below 100 until the scan ends.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "callback/callback_locks.h"

namespace zel {

class FolderSizeListing {
public:
    // The file's size on disk; 0 for a null or empty path or when it cannot be read.
    // Asks the file system (a listing, or a read): called with no other lock held.
    uint64_t SizeOnDisk(const wchar_t* path);

    static constexpr size_t kListingBytes = size_t(2) << 20;   // about 30,000 files
    static constexpr size_t kListingsBytes = size_t(8) << 20;
    static constexpr size_t kWalksKept = 16;

private:
    // What a listing says of one file; `listed` false: read the file itself.
    struct Entry {
        bool listed = false;
        DWORD attributes = 0;
        uint64_t size = 0;
    };

    // One folder's files (not its sub-folders), sorted by name. Filled once, by the
    // thread that lists it, under the lock; read only under the lock.
    struct Listing {
        struct File {
            uint64_t size;
            uint32_t nameStart;
            uint32_t nameLength;
            DWORD attributes;
        };
        enum class State { kListing, kListed, kReadEach };

        explicit Listing(std::wstring_view folderPath) : folder(folderPath) {}
        std::wstring folder;  // with its closing separator
        State state = State::kListing;
        std::wstring names;   // every file's name, one after another
        std::vector<File> files;

        std::wstring_view NameOf(const File& file) const {
            return std::wstring_view(names).substr(file.nameStart, file.nameLength);
        }
        Entry Find(std::wstring_view name) const;
        size_t Bytes() const { return names.capacity() * sizeof(wchar_t) + files.capacity() * sizeof(File); }
    };
    using SharedListing = std::shared_ptr<Listing>;

    // One engine thread's walk: the listings of the folders on its current path, the
    // outermost first.
    struct Walk {
        DWORD thread = 0;
        uint64_t lastUse = 0;
        std::vector<SharedListing> path;
    };

    // Lists the folder's files into the listing within `room` bytes: kReadEach when it
    // cannot be listed whole (an error, or more files than the room holds).
    static void List(std::wstring_view folder, size_t room, Listing& out);

    // Under the lock.
    Walk& WalkOf(DWORD thread);
    SharedListing HeldByAnotherWalk(std::wstring_view folder, const Walk& mine) const;
    size_t RoomLeft() const;

    RankedLock lock_{CallbackLockRank::kFolderSizes};  // walks_, uses_, every listing
    std::vector<Walk> walks_;
    uint64_t uses_ = 0;
};

}  // namespace zel
