#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/engine_kit/test_tree.h"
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

// One level of a generated tree: each folder of it holds this many files and sub-folders,
// the sub-folders spread evenly among the files in name order.
struct Level {
    int files;
    int subFolders;
};

struct ShapedFile {
    std::wstring path;
    uint64_t size;
};

// Writes the folder's part of the tree; adds its files in the order the engine walks them
// (a folder's entries by name, descending into each sub-folder where it sorts).
void WriteShape(const engine_kit::TestTree& tree, const std::wstring& folder, const std::vector<Level>& levels,
                size_t depth, std::vector<ShapedFile>& files) {
    const Level level = levels[depth];
    const int entries = level.files + level.subFolders;
    int filesLeft = level.files, subFoldersLeft = level.subFolders;
    for (int e = 0; e < entries; ++e) {
        wchar_t name[8];
        swprintf(name, 8, L"e%03d", e);
        const std::wstring relative = folder + name;
        // Sub-folder e when its share of the entries so far is due.
        const bool subFolder = subFoldersLeft > 0 &&
                               (filesLeft == 0 || (e + 1) * level.subFolders / entries > level.subFolders - subFoldersLeft);
        if (subFolder) {
            --subFoldersLeft;
            WriteShape(tree, relative + L"\\", levels, depth + 1, files);
        } else {
            --filesLeft;
            const uint64_t size = files.size() % 97;
            files.push_back({tree.Write(relative + L".bin", std::string(size, 's')), size});
        }
    }
}

// Per calling thread, the listings of each folder and the attribute reads of each file.
struct WalkCosts {
    static inline std::mutex lock;
    static inline std::map<std::pair<DWORD, std::wstring>, int> listings;
    static inline std::map<std::pair<DWORD, std::wstring>, int> reads;
    static void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        listings.clear();
        reads.clear();
    }
    static HANDLE WINAPI List(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS op,
                              LPVOID filter, DWORD flags) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++listings[{GetCurrentThreadId(), pattern}];
        }
        return SizeReadCounter::List(pattern, level, data, op, filter, flags);
    }
    static BOOL WINAPI Attributes(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID out) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++reads[{GetCurrentThreadId(), path}];
        }
        return SizeReadCounter::Attributes(path, level, out);
    }
};

struct ShapeCase {
    const char* name;
    std::vector<Level> levels;
};

std::vector<ShapeCase> TreeShapes() {
    std::vector<Level> deep(30, {2, 1});
    deep.push_back({3, 0});
    return {
        {"flat", {{300, 0}}},
        {"deep", deep},
        {"wide", {{1, 150}, {2, 0}}},
        // Sub-trees of four folders between the files, longer than a few recent listings.
        {"files interleaved with sub-trees", {{400, 20}, {3, 1}, {3, 1}, {3, 1}, {3, 0}}},
        {"nested, files between sub-folders at every level", {{10, 3}, {10, 3}, {10, 3}, {10, 0}}},
    };
}

struct ShapedTree {
    const char* name;
    std::vector<ShapedFile> files;
};

// Whatever the tree's shape, and with several sessions' listings each asked by several
// threads at once, a walk lists each folder at most once and reads no file: every size
// comes from its folder's listing, and is the file's.
TEST(FolderSizeListing, EachFolderListedOncePerWalkOnEveryShape) {
    engine_kit::TestTree tree(L"listing-shapes");
    std::vector<ShapedTree> shapes;
    for (const ShapeCase& shape : TreeShapes()) {
        shapes.push_back({shape.name, {}});
        WriteShape(tree, L"s" + std::to_wstring(shapes.size()) + L"\\", shape.levels, 0, shapes.back().files);
    }
    const HMODULE self = GetModuleHandleW(nullptr);
    ImportHook list(self, "kernel32.dll", "FindFirstFileExW", reinterpret_cast<void*>(&WalkCosts::List));
    ImportHook read(self, "kernel32.dll", "GetFileAttributesExW", reinterpret_cast<void*>(&WalkCosts::Attributes));
    ASSERT_TRUE(list.Installed() && read.Installed());

    // Every shape's walk on its own thread, in each of two sessions at once; then each
    // shape alone.
    struct Run {
        std::string name;
        std::vector<std::vector<size_t>> sessions;  // per session, the shapes its threads walk
    };
    std::vector<Run> runs;
    std::vector<size_t> every;
    for (size_t s = 0; s < shapes.size(); ++s) {
        runs.push_back({shapes[s].name, {{s}}});
        every.push_back(s);
    }
    runs.push_back({"every shape at once, two sessions", {every, every}});

    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        WalkCosts::Clear();
        std::vector<FolderSizeListing> sessions(run.sessions.size());
        std::vector<std::thread> threads;
        std::mutex wrongLock;
        std::vector<std::wstring> wrong;
        for (size_t session = 0; session < run.sessions.size(); ++session) {
            for (size_t shape : run.sessions[session]) {
                threads.emplace_back([&, session, shape] {
                    for (const ShapedFile& file : shapes[shape].files) {
                        if (sessions[session].SizeOnDisk(file.path.c_str()) == file.size) continue;
                        std::lock_guard<std::mutex> hold(wrongLock);
                        wrong.push_back(file.path);
                    }
                });
            }
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_TRUE(wrong.empty()) << "wrong sizes, first " << std::string(wrong[0].begin(), wrong[0].end());
        int listings = 0;
        for (const auto& [walkAndFolder, count] : WalkCosts::listings) {
            listings += count;
            EXPECT_EQ(count, 1) << "a walk listed a folder again: "
                                << std::string(walkAndFolder.second.begin(), walkAndFolder.second.end());
        }
        EXPECT_GT(listings, 0);
        for (const auto& [walkAndFile, count] : WalkCosts::reads) {
            ADD_FAILURE() << count << " attribute reads of "
                          << std::string(walkAndFile.second.begin(), walkAndFile.second.end());
        }
    }
}

}  // namespace
}  // namespace zel
