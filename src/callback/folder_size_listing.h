// Sizes on disk of the files a full-disk scan begins, from one listing of a folder
// instead of one attribute read per file where that is cheaper: a listing costs a fixed
// part (under Wine about as much as some tens of reads) and then less than a read per
// entry, so it pays only for a folder of many files.
//
// Which folders are listed: each engine thread walks its targets depth first, so the
// folders it will still ask about are those on its current path (it comes back to a
// folder after each of the sub-trees that sort among its files, and never after leaving
// it). A walk is kept per calling thread, with the folders on its path; a folder another
// walk holds is shared, not listed again. A folder's files are read one by one until the
// walk has asked about kFilesWorthAListing of them, and the folder is then listed; it is
// listed at once when the folders the walk left last held that many files on average. So
// a walk lists a folder at most once, a small one only after large ones, and a file costs
// at most one read (none when its folder's listing holds it).
//
// A listing keeps, per file, a 64-bit hash of its name and its size (16 bytes), so a
// listing's room holds a folder of over 100,000 files. Two names of one folder with the
// same hash are both read; a name the folder does not hold takes a listed file's size only
// when its hash equals that file's (one chance in 2^64 a lookup: the size feeds a progress
// estimate alone).
//
// Memory stays bounded: the room a listing may fill (its block of entries and its files: at
// most kListingBytes, and what the kept listings together leave of kListingsBytes) is
// reserved when it begins, so the bound holds however many walks list at once; a folder
// too large for that room keeps the entries that fit (its other files are read), one given
// too little room is not listed.
// At most kWalksKept walks are kept (the least recently used goes). No lock is held while
// a folder is listed or a file read. Files asked for together (a session's queue) have
// their bookkeeping done kAskedAtOnce at a time under one hold of the lock, then their
// reads: under Wine every read leaves the caches cold, so bookkeeping done between reads
// costs several times what it costs in a row.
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
    // `walk` names the engine thread whose walk began the file (by default the caller).
    // Asks the file system (a listing, or a read): called with no other lock held.
    uint64_t SizeOnDisk(const wchar_t* path, DWORD walk = GetCurrentThreadId());

    // A file asked for: its path (null or empty: size 0) and the engine thread whose walk
    // began it.
    struct AskedFile {
        const wchar_t* path;
        DWORD walk;
    };
    // The sum of the files' sizes on disk, each as SizeOnDisk would answer it in that order
    // (the same listings, the same reads). Called with no other lock held.
    uint64_t SumOfSizesOnDisk(const AskedFile* files, size_t count);

    static constexpr size_t kListingBytes = size_t(2) << 20;   // its blocks, a growing one's old one too
    static constexpr size_t kListingsBytes = size_t(8) << 20;
    static constexpr size_t kWalksKept = 16;
    static constexpr uint32_t kFilesWorthAListing = 64;
    // Less room than this is not worth a listing: the folder's files are read.
    static constexpr size_t kSmallestRoom = kListingBytes / 32;
    // The block of entries a listing reads its folder through, a part of its room while it
    // lists (one call of the file system fills it with some hundreds of entries).
    static constexpr size_t kEntryBlockBytes = size_t(32) << 10;
    static_assert(kSmallestRoom >= 2 * kEntryBlockBytes, "a listing's least room holds its block and as many files");
    // Files whose bookkeeping is done under one hold of the lock.
    static constexpr size_t kAskedAtOnce = 256;

private:
    // What a listing says of one file; `listed` false: read the file itself.
    struct Entry {
        bool listed = false;
        uint64_t size = 0;
    };

    // One folder on a walk's path: counted while its files are read, then (once worth it)
    // its files (not its sub-folders), sorted by their names' hashes. Changed only under
    // the lock, but for the listing's own thread filling it apart while it is kListing. It
    // gives back the room it reserved when the last walk lets it go.
    struct Listing {
        struct File {
            uint64_t nameHash;
            uint64_t size;  // kReadTheFile: its hash is not unique, or its size on disk may differ
        };
        static constexpr uint64_t kReadTheFile = ~uint64_t(0);
        enum class State { kCounting, kListing, kListed, kReadEach };

        Listing(std::wstring_view folderPath, size_t& charged) : folder(folderPath), charged_(charged) {}
        ~Listing() { charged_ -= reserved; }
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;

        std::wstring folder;  // with its closing separator
        State state = State::kCounting;
        uint32_t asked = 0;   // files asked about, by every walk that holds it
        size_t reserved = 0;  // the room it holds of kListingsBytes
        std::vector<File> files;

        Entry Find(std::wstring_view name) const;
        size_t Bytes() const { return files.capacity() * sizeof(File); }
        // Whether a walk that lets it go may keep it for its next folder: no other walk
        // holds it and it holds no room.
        bool Reusable(long holders) const { return holders == 1 && reserved == 0 && state != State::kListing; }
        // It starts over as the record of another folder (its blocks kept).
        void Reuse(std::wstring_view folderPath) {
            folder.assign(folderPath);
            state = State::kCounting;
            asked = 0;
            files.clear();
        }

    private:
        size_t& charged_;  // the owner's, under its lock
    };
    using SharedListing = std::shared_ptr<Listing>;

    // One engine thread's walk: the folders on its current path, the outermost first, and
    // how many files the folders it left last held.
    struct Walk {
        DWORD thread = 0;
        uint64_t lastUse = 0;
        std::vector<SharedListing> path;
        uint32_t recentFiles[4] = {};
        uint32_t recentCount = 0;  // of which this many were left (the last four kept)
        void Left(const Listing& folder);
        bool RecentFoldersWorthAListing() const;
    };

    // The folder's files, sorted, within `room` bytes (counted by what the vector holds):
    // those that fit when it holds more. kReadEach when it cannot be listed.
    static Listing::State List(std::wstring_view folder, size_t room, std::vector<Listing::File>& files);

    // Under the lock: the file's entry, from its walk's listing of the folder; a listing
    // that is to begin now is handed out in `toList`, with its room.
    Entry AskLocked(std::wstring_view folder, std::wstring_view name, DWORD walk, SharedListing& toList,
                    size_t& room);
    // With no lock held: lists the folder of `path` into the listing handed out, then
    // answers the file's size (a read when the listing does not hold it).
    uint64_t ListAndSize(SharedListing& toList, const wchar_t* path, size_t room);

    // Under the lock.
    Walk& WalkOf(DWORD thread);
    SharedListing HeldByAnotherWalk(std::wstring_view folder, const Walk& mine) const;
    // Reserves the room for a listing that begins; false when too little is left.
    bool ReserveRoom(Listing& listing);

    RankedLock lock_{CallbackLockRank::kFolderSizes};  // charged_, walks_, uses_, every listing
    size_t charged_ = 0;  // the room the listings hold (before walks_: it outlives them)
    std::vector<Walk> walks_;
    uint64_t uses_ = 0;
    // The record of a folder a walk left, for the next folder a walk enters: in a tree of
    // small folders, most files would otherwise make and free one (after charged_: it
    // goes before it).
    SharedListing spare_;
};

}  // namespace zel
