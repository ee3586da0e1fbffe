// Sizes on disk of the files a full-disk scan begins, from one listing of each folder
// instead of one attribute read per file: the scan enters a folder and begins its files
// one after another, and one directory listing gives the attributes and sizes of all of
// them for a fraction of one read each. A few recently listed folders are kept (engine
// threads may scan a handful at once); a folder is listed when its first file is asked
// for. The value is the one GetFileSizeOnDisk gives for the file as the listing saw it: a
// file whose attributes say its room on disk may differ is still asked of the file
// system, and a file the listing does not hold (made after it, or named otherwise) is
// read on its own.
#pragma once

#include <windows.h>

#include <cstdint>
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

private:
    // One folder's files (not its sub-folders), sorted by name.
    struct Folder {
        struct File {
            size_t nameStart;
            size_t nameLength;
            DWORD attributes;
            uint64_t size;
        };
        std::wstring path;   // the folder with its closing separator
        std::wstring names;  // every file's name, one after another
        std::vector<File> files;
        uint64_t lastUse = 0;
        std::wstring_view NameOf(const File& file) const { return std::wstring_view(names).substr(file.nameStart, file.nameLength); }
        const File* Find(std::wstring_view name) const;
    };
    static constexpr size_t kFoldersKept = 4;

    // The kept listing of the folder, listing it now when it is not kept; null when it
    // cannot be listed (the kept ones stay).
    const Folder* ListingOf(std::wstring_view folder);
    static bool List(std::wstring_view folder, Folder& out);

    RankedLock lock_{CallbackLockRank::kFolderSizes};  // folders_, uses_
    std::vector<Folder> folders_;
    uint64_t uses_ = 0;
};

}  // namespace zel
