#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/import_hook.h"
#include "support/test_folder.h"
#include "callback/folder_size_listing.h"
#include "callback/result_classification.h"

namespace zel {
namespace {

// Counts the test executable's folder listings and attribute reads, the system's own
// functions answering them.
struct SizeReadCounter {
    using ListFunction = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
    using AttributesFunction = BOOL(WINAPI*)(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
    static inline int listings = 0;
    static inline int attributeReads = 0;
    static void* System(const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
    }
    static HANDLE WINAPI List(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS op,
                              LPVOID filter, DWORD flags) {
        static const auto system = reinterpret_cast<ListFunction>(System("FindFirstFileExW"));
        ++listings;
        return system(pattern, level, data, op, filter, flags);
    }
    static BOOL WINAPI Attributes(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID out) {
        static const auto system = reinterpret_cast<AttributesFunction>(System("GetFileAttributesExW"));
        ++attributeReads;
        return system(path, level, out);
    }
};

// Whatever the path names, the listing answers what one attribute read of the file does.
TEST(FolderSizeListing, AnswersTheSizeOfOneRead) {
    TestFolder folder(L"listing-sizes");
    ASSERT_TRUE(CreateDirectoryW(folder.File(L"sub").c_str(), nullptr));
    folder.Write(L"empty.bin", "");
    folder.Write(L"small.bin", std::string(1234, 'x'));
    folder.Write(L"sub\\inner.txt", std::string(77, 'y'));
    folder.Write(L"f.zip", std::string(300, 'z'));
    FolderSizeListing listing;
    const std::wstring cases[] = {
        folder.File(L"small.bin"),
        folder.File(L"empty.bin"),
        folder.File(L"missing.bin"),
        folder.File(L"sub"),               // a folder, not a file of the listing
        folder.File(L"sub\\inner.txt"),    // another folder
        folder.File(L"f.zip>>a.txt"),      // an archive member's name
        folder.File(L"f.zip<sub\\a.txt>"), // a member whose name looks like a folder
        folder.File(L"SMALL.BIN"),         // named otherwise than the listing names it
        folder.File(L"small.bin"),         // back in a kept folder
        folder.File(L""),
        L"no-separator.bin",
        L"",
    };
    for (const std::wstring& path : cases) {
        EXPECT_EQ(listing.SizeOnDisk(path.c_str()), GetFileSizeOnDisk(path.c_str()))
            << std::string(path.begin(), path.end());
    }
    EXPECT_EQ(listing.SizeOnDisk(nullptr), 0u);
    DeleteFileW(folder.File(L"sub\\inner.txt").c_str());
    RemoveDirectoryW(folder.File(L"sub").c_str());
}

// A folder's files cost one listing, not one read each; a file made after the listing, and
// a folder that is listed again once others took its place, are still answered rightly.
TEST(FolderSizeListing, OneListingPerFolder) {
    constexpr int kFolders = 6, kFiles = 20;
    TestFolder folder(L"listing-count");
    for (int d = 0; d < kFolders; ++d) {
        ASSERT_TRUE(CreateDirectoryW(folder.File(L"d" + std::to_wstring(d)).c_str(), nullptr));
        for (int f = 0; f < kFiles; ++f) {
            folder.Write(L"d" + std::to_wstring(d) + L"\\f" + std::to_wstring(f), std::string(d * 100 + f, 'b'));
        }
    }
    const auto file = [&](int d, int f) { return folder.File(L"d" + std::to_wstring(d) + L"\\f" + std::to_wstring(f)); };
    const HMODULE self = GetModuleHandleW(nullptr);
    ImportHook list(self, "kernel32.dll", "FindFirstFileExW", reinterpret_cast<void*>(&SizeReadCounter::List));
    ImportHook read(self, "kernel32.dll", "GetFileAttributesExW", reinterpret_cast<void*>(&SizeReadCounter::Attributes));
    ASSERT_TRUE(list.Installed() && read.Installed());
    SizeReadCounter::listings = SizeReadCounter::attributeReads = 0;

    FolderSizeListing listing;
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFiles; ++f) EXPECT_EQ(listing.SizeOnDisk(file(d, f).c_str()), uint64_t(d * 100 + f));
    }
    EXPECT_EQ(SizeReadCounter::listings, kFolders);
    EXPECT_EQ(SizeReadCounter::attributeReads, 0);

    folder.Write(L"d5\\late", std::string(9, 'l'));
    EXPECT_EQ(listing.SizeOnDisk(folder.File(L"d5\\late").c_str()), 9u);
    EXPECT_EQ(SizeReadCounter::attributeReads, 1) << "a file the listing does not hold is read on its own";
    EXPECT_EQ(listing.SizeOnDisk(file(0, 3).c_str()), 3u);  // its listing gave way to later folders
    EXPECT_EQ(SizeReadCounter::listings, kFolders + 1);
    DeleteFileW(folder.File(L"d5\\late").c_str());
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFiles; ++f) DeleteFileW(file(d, f).c_str());
        RemoveDirectoryW(folder.File(L"d" + std::to_wstring(d)).c_str());
    }
}

}  // namespace
}  // namespace zel
