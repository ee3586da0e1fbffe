#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/engine_kit/test_tree.h"
#include "support/import_hook.h"
#include "support/shaped_tree.h"
#include "support/test_folder.h"
#include "callback/begun_file_sizes.h"
#include "callback/folder_size_listing.h"
#include "callback/result_classification.h"

namespace zel {
namespace {

using test::ShapedFile;
using test::TreeLevel;
using test::WriteShape;

// Counts the test executable's folder listings (each opens its folder to list it) and
// attribute reads, the system's own functions answering them.
struct SizeReadCounter {
    using OpenFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    using AttributesFunction = BOOL(WINAPI*)(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
    static inline int listings = 0;
    static inline int attributeReads = 0;
    static void* System(const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
    }
    static bool OpensAListing(DWORD access, DWORD flags) {
        return access == FILE_LIST_DIRECTORY && (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    }
    static HANDLE WINAPI Open(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE model) {
        static const auto system = reinterpret_cast<OpenFunction>(System("CreateFileW"));
        if (OpensAListing(access, flags)) ++listings;
        return system(path, access, share, security, disposition, flags, model);
    }
    static BOOL WINAPI Attributes(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID out) {
        static const auto system = reinterpret_cast<AttributesFunction>(System("GetFileAttributesExW"));
        ++attributeReads;
        return system(path, level, out);
    }
};

// The listing's two file-system calls, routed to Counter's Open and Attributes while it lives.
template <class Counter>
class SizeCallHooks {
public:
    SizeCallHooks()
        : open_(GetModuleHandleW(nullptr), "kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&Counter::Open)),
          read_(GetModuleHandleW(nullptr), "kernel32.dll", "GetFileAttributesExW",
                reinterpret_cast<void*>(&Counter::Attributes)) {}
    bool Installed() const { return open_.Installed() && read_.Installed(); }

private:
    ImportHook open_;
    ImportHook read_;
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

// A folder of many files costs one listing, not one read each: the first folder once the
// walk has asked about enough of its files to be worth it, the later ones (after folders
// that held as many) at once. A file made after the listing, and a folder that is listed
// again once others took its place, are still answered rightly.
TEST(FolderSizeListing, OneListingPerFolderOfManyFiles) {
    constexpr int kFolders = 6, kFiles = FolderSizeListing::kFilesWorthAListing + 16;
    TestFolder folder(L"listing-count");
    for (int d = 0; d < kFolders; ++d) {
        ASSERT_TRUE(CreateDirectoryW(folder.File(L"d" + std::to_wstring(d)).c_str(), nullptr));
        for (int f = 0; f < kFiles; ++f) {
            folder.Write(L"d" + std::to_wstring(d) + L"\\f" + std::to_wstring(f), std::string(d * 100 + f, 'b'));
        }
    }
    const auto file = [&](int d, int f) { return folder.File(L"d" + std::to_wstring(d) + L"\\f" + std::to_wstring(f)); };
    const SizeCallHooks<SizeReadCounter> hooks;
    ASSERT_TRUE(hooks.Installed());
    SizeReadCounter::listings = SizeReadCounter::attributeReads = 0;

    FolderSizeListing listing;
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFiles; ++f) EXPECT_EQ(listing.SizeOnDisk(file(d, f).c_str()), uint64_t(d * 100 + f));
    }
    EXPECT_EQ(SizeReadCounter::listings, kFolders);
    const int readFirst = FolderSizeListing::kFilesWorthAListing - 1;  // the first folder's, before its listing
    EXPECT_EQ(SizeReadCounter::attributeReads, readFirst);

    folder.Write(L"d5\\late", std::string(9, 'l'));
    EXPECT_EQ(listing.SizeOnDisk(folder.File(L"d5\\late").c_str()), 9u);
    EXPECT_EQ(SizeReadCounter::attributeReads, readFirst + 1) << "a file the listing does not hold is read on its own";
    EXPECT_EQ(listing.SizeOnDisk(file(0, 3).c_str()), 3u);  // its listing gave way to later folders
    EXPECT_EQ(SizeReadCounter::listings, kFolders + 1);
    DeleteFileW(folder.File(L"d5\\late").c_str());
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFiles; ++f) DeleteFileW(file(d, f).c_str());
        RemoveDirectoryW(folder.File(L"d" + std::to_wstring(d)).c_str());
    }
}

// Two walks in one folder share its count: the one that leaves it first leaves the other's
// count as it was (its record is not taken for the next folder), so the folder is listed
// once its files asked by both are worth it.
TEST(FolderSizeListing, AWalkLeavingASharedFolderKeepsTheOthersCount) {
    constexpr int kFiles = 100;
    constexpr int kEach = 30;  // files of the shared folder each walk asks first: both under a listing's worth
    static_assert(2 * kEach < int(FolderSizeListing::kFilesWorthAListing) && kFiles > 2 * kEach + 4, "the counts");
    TestFolder folder(L"listing-shared");
    for (const wchar_t* name : {L"a", L"b"}) ASSERT_TRUE(CreateDirectoryW(folder.File(name).c_str(), nullptr));
    for (int f = 0; f < kFiles; ++f) folder.Write(L"a\\f" + std::to_wstring(f), std::string(f, 'a'));
    folder.Write(L"b\\f0", std::string(7, 'b'));
    const auto inA = [&](int f) { return folder.File(L"a\\f" + std::to_wstring(f)); };
    const SizeCallHooks<SizeReadCounter> hooks;
    ASSERT_TRUE(hooks.Installed());
    SizeReadCounter::listings = SizeReadCounter::attributeReads = 0;

    FolderSizeListing listing;
    int f = 0;
    for (; f < kEach; ++f) EXPECT_EQ(listing.SizeOnDisk(inA(f).c_str(), 1), uint64_t(f));
    for (; f < 2 * kEach; ++f) EXPECT_EQ(listing.SizeOnDisk(inA(f).c_str(), 2), uint64_t(f));
    EXPECT_EQ(listing.SizeOnDisk(folder.File(L"b\\f0").c_str(), 1), 7u);  // walk 1 leaves the folder
    for (; f < kFiles; ++f) EXPECT_EQ(listing.SizeOnDisk(inA(f).c_str(), 2), uint64_t(f));
    EXPECT_EQ(SizeReadCounter::listings, 1) << "the shared folder's count was lost";
    EXPECT_EQ(SizeReadCounter::attributeReads, int(FolderSizeListing::kFilesWorthAListing))
        << "the shared folder's files before its listing and the other folder's one file";
    for (int i = 0; i < kFiles; ++i) DeleteFileW(inA(i).c_str());
    DeleteFileW(folder.File(L"b\\f0").c_str());
    for (const wchar_t* name : {L"a", L"b"}) RemoveDirectoryW(folder.File(name).c_str());
}

// A full-disk session's begin only queues its file: the sizes are read when the bytes are
// asked for, and count every file added before. The add that finds the queue full reads
// it first, so what waits stays bounded and no size is lost; so is a path longer than the
// whole queue holds.
TEST(BegunFileSizes, SizesAreReadWhenAskedAndNoneIsLost) {
    TestFolder folder(L"begun-sizes");
    folder.Write(L"a.bin", std::string(100, 'a'));
    folder.Write(L"b.bin", std::string(23, 'b'));
    const std::wstring a = folder.File(L"a.bin"), b = folder.File(L"b.bin");
    const SizeCallHooks<SizeReadCounter> hooks;
    ASSERT_TRUE(hooks.Installed());
    SizeReadCounter::listings = SizeReadCounter::attributeReads = 0;
    const auto fileSystemCalls = [] { return SizeReadCounter::listings + SizeReadCounter::attributeReads; };

    RankedLock owner(CallbackLockRank::kMain);
    BegunFileSizes sizes(owner);
    EXPECT_EQ(sizes.Bytes(), 0u);
    for (int i = 0; i < 3; ++i) {
        sizes.Add(a.c_str());
        RankedLockHold hold(owner);
        EXPECT_TRUE(sizes.TryQueue(b.c_str()));
    }
    sizes.Add(nullptr);
    EXPECT_EQ(fileSystemCalls(), 0) << "a size was read as its file was added";
    EXPECT_EQ(sizes.Bytes(), 3u * 123);
    EXPECT_EQ(SizeReadCounter::attributeReads, 6);
    EXPECT_EQ(sizes.Bytes(), 3u * 123) << "each file counts once";
    EXPECT_EQ(SizeReadCounter::attributeReads, 6);

    for (size_t i = 0; i < BegunFileSizes::kQueuedFiles; ++i) sizes.Add(a.c_str());
    const int beforeFull = fileSystemCalls();
    EXPECT_EQ(beforeFull, 6) << "the queue was read before it was full";
    {
        RankedLockHold hold(owner);  // as a begin event queues: it reads nothing under the lock
        EXPECT_FALSE(sizes.TryQueue(b.c_str())) << "a full queue took a file";
    }
    EXPECT_EQ(fileSystemCalls(), beforeFull) << "a size was read under the owner's lock";
    sizes.Add(b.c_str());
    EXPECT_GT(fileSystemCalls(), beforeFull) << "the add that found the queue full did not read it";
    const std::wstring longName = folder.File(std::wstring(BegunFileSizes::kQueuedChars, L'n'));
    sizes.Add(longName.c_str());  // no such file: size 0, read at once
    EXPECT_EQ(sizes.Bytes(), 3u * 123 + BegunFileSizes::kQueuedFiles * 100 + 23);
}

// A queued path keeps only what differs from the path queued before it; whatever the
// order, each file counts its own size: a path the one before begins with, one that
// begins with the one before, another folder's file between two of one folder's, a sum
// between two files, more paths than the listings are handed at once.
TEST(BegunFileSizes, EveryQueuedPathIsRebuiltWhole) {
    TestFolder one(L"begun-rebuilt-one"), two(L"begun-rebuilt-two");
    struct File {
        const TestFolder& folder;
        const wchar_t* name;
        size_t size;
    };
    const File files[] = {{one, L"a", 10}, {one, L"ab", 20}, {one, L"abc", 40}, {one, L"b", 80},
                          {two, L"a", 160}, {two, L"ab", 320}};
    for (const File& file : files) file.folder.Write(file.name, std::string(file.size, 'x'));
    constexpr int kSum = -1;  // the bytes asked for between two adds
    std::vector<int> many;
    for (int i = 0; i < 700; ++i) many.push_back(i % 6);
    const struct {
        const char* name;
        std::vector<int> adds;  // indexes into files, or kSum
    } cases[] = {
        {"one file thrice", {0, 0, 0}},
        {"each path begins the one before", {2, 1, 0}},
        {"each path begins with the one before", {0, 1, 2}},
        {"folders taking turns", {0, 4, 1, 5, 3, 4}},
        {"a sum between", {1, kSum, 0, 4, kSum, 5}},
        {"more than one hand-over", many},
    };
    for (const auto& c : cases) {
        RankedLock owner(CallbackLockRank::kMain);
        BegunFileSizes sizes(owner);
        uint64_t expected = 0;
        for (const int add : c.adds) {
            if (add == kSum) {
                EXPECT_EQ(sizes.Bytes(), expected) << c.name;
                continue;
            }
            sizes.Add(files[add].folder.File(files[add].name).c_str());
            expected += files[add].size;
        }
        EXPECT_EQ(sizes.Bytes(), expected) << c.name;
    }
}

// What a path takes of the queue's room is what it adds to the path before it: a folder's
// long names fit where their whole paths would not, and no size is read before it is
// asked for.
TEST(BegunFileSizes, APathTakesTheRoomOfWhatItAdds) {
    TestFolder folder(L"begun-room");
    const std::wstring longPrefix = folder.File(std::wstring(150, L'n'));
    const SizeCallHooks<SizeReadCounter> hooks;
    ASSERT_TRUE(hooks.Installed());
    SizeReadCounter::listings = SizeReadCounter::attributeReads = 0;

    RankedLock owner(CallbackLockRank::kMain);
    BegunFileSizes sizes(owner);
    size_t wholeChars = 0;
    for (size_t i = 0; i < BegunFileSizes::kQueuedFiles; ++i) {
        const std::wstring path = longPrefix + std::to_wstring(i);
        wholeChars += path.size() + 1;
        sizes.Add(path.c_str());
    }
    ASSERT_GT(wholeChars, BegunFileSizes::kQueuedChars);
    EXPECT_EQ(SizeReadCounter::listings + SizeReadCounter::attributeReads, 0) << "the queue's room ran out";
    EXPECT_EQ(sizes.Bytes(), 0u);  // no such files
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
    static HANDLE WINAPI Open(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE model) {
        if (SizeReadCounter::OpensAListing(access, flags)) {
            std::lock_guard<std::mutex> hold(lock);
            ++listings[{GetCurrentThreadId(), path}];
        }
        return SizeReadCounter::Open(path, access, share, security, disposition, flags, model);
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
    std::vector<TreeLevel> levels;
    bool listsAFolder;  // walked alone
};

std::vector<ShapeCase> TreeShapes() {
    std::vector<TreeLevel> deep(30, {2, 1});
    deep.push_back({3, 0});
    return {
        {"flat", {{300, 0}}, true},
        {"deep", deep, false},
        {"wide", {{1, 150}, {2, 0}}, false},
        // Sub-trees of four small folders between the files of a large one.
        {"files interleaved with sub-trees", {{400, 20}, {3, 1}, {3, 1}, {3, 1}, {3, 0}}, true},
        {"nested, files between sub-folders at every level", {{10, 3}, {10, 3}, {10, 3}, {10, 0}}, false},
        {"folders of 30 files nested, sub-folders among the files", {{30, 4}, {30, 4}, {30, 0}}, false},
    };
}

struct ShapedTree {
    const char* name;
    bool listsAFolder;
    std::vector<ShapedFile> files;
};

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

// Whatever the tree's shape, and with several sessions' listings each asked by several
// threads at once, a walk reads a file at most once and lists a folder at most once, and
// only a folder of enough files to be worth it: every size is the file's.
TEST(FolderSizeListing, NoFileCostsMoreThanOneReadOnEveryShape) {
    engine_kit::TestTree tree(L"listing-shapes");
    std::vector<ShapedTree> shapes;
    std::map<std::wstring, int> filesIn;  // per folder
    for (const ShapeCase& shape : TreeShapes()) {
        shapes.push_back({shape.name, shape.listsAFolder, {}});
        WriteShape(tree, L"s" + std::to_wstring(shapes.size()) + L"\\", shape.levels, 0, shapes.back().files);
        for (const ShapedFile& file : shapes.back().files) ++filesIn[FolderOf(file.path)];
    }
    const SizeCallHooks<WalkCosts> hooks;
    ASSERT_TRUE(hooks.Installed());

    // Every shape's walk on its own thread, in each of two sessions at once; each shape
    // alone; each walked twice at once.
    struct Run {
        std::string name;
        std::vector<std::vector<size_t>> sessions;  // per session, the shapes its threads walk
    };
    std::vector<Run> runs;
    std::vector<size_t> every;
    for (size_t s = 0; s < shapes.size(); ++s) {
        runs.push_back({shapes[s].name, {{s}}});
        // Two walks of one tree share its folders' records: one walk leaving a folder the
        // other still holds must not end its count.
        runs.push_back({std::string(shapes[s].name) + ", two walks of it in one session", {{s, s}}});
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
            const std::wstring& folder = walkAndFolder.second;
            const std::string shown(folder.begin(), folder.end());
            listings += count;
            EXPECT_EQ(count, 1) << "a walk listed a folder again: " << shown;
            EXPECT_GE(filesIn[folder], int(FolderSizeListing::kFilesWorthAListing))
                << "a folder of few files was listed: " << shown;
        }
        if (run.sessions.size() == 1) {
            EXPECT_EQ(listings > 0, shapes[run.sessions[0][0]].listsAFolder);
        }
        for (const auto& [walkAndFile, count] : WalkCosts::reads) {
            EXPECT_EQ(count, 1) << "attribute reads of " << std::string(walkAndFile.second.begin(), walkAndFile.second.end());
        }
    }
}

// Files handed over together (as a session sums its queue) cost what they cost asked one
// by one, in the same order: the same listings, the same reads, the same sizes; whatever
// the shape, with two walks asked in turn, across the batches the bookkeeping is cut into,
// and with paths of no folder or none at all among them.
TEST(FolderSizeListing, FilesAskedTogetherCostWhatTheyCostOneByOne) {
    engine_kit::TestTree tree(L"listing-together");
    const std::wstring bare = L"no-folder.bin";  // read as it stands (no such file: 0)
    const SizeCallHooks<WalkCosts> hooks;
    ASSERT_TRUE(hooks.Installed());
    int written = 0;
    bool crossesABatch = false;
    for (const ShapeCase& shape : TreeShapes()) {
        SCOPED_TRACE(shape.name);
        std::vector<ShapedFile> walks[2];
        for (std::vector<ShapedFile>& files : walks) {
            WriteShape(tree, L"t" + std::to_wstring(++written) + L"\\", shape.levels, 0, files);
        }
        std::vector<FolderSizeListing::AskedFile> asked;
        uint64_t expected = 0;
        for (size_t at = 0; at < walks[0].size() || at < walks[1].size(); ++at) {
            for (DWORD walk = 0; walk < 2; ++walk) {
                if (at >= walks[walk].size()) continue;
                asked.push_back({walks[walk][at].path.c_str(), walk + 1});
                expected += walks[walk][at].size;
            }
            if (at == 5) asked.push_back({nullptr, 1});
            if (at == 6) asked.push_back({L"", 2});
            if (at == 7) asked.push_back({bare.c_str(), 1});
        }
        crossesABatch = crossesABatch || asked.size() > FolderSizeListing::kAskedAtOnce;

        WalkCosts::Clear();
        FolderSizeListing oneByOne;
        uint64_t sum = 0;
        for (const FolderSizeListing::AskedFile& file : asked) sum += oneByOne.SizeOnDisk(file.path, file.walk);
        EXPECT_EQ(sum, expected);
        const auto listingsOneByOne = WalkCosts::listings;
        const auto readsOneByOne = WalkCosts::reads;

        WalkCosts::Clear();
        FolderSizeListing together;
        EXPECT_EQ(together.SumOfSizesOnDisk(asked.data(), asked.size()), expected);
        EXPECT_EQ(WalkCosts::listings, listingsOneByOne);
        EXPECT_EQ(WalkCosts::reads, readsOneByOne);
        EXPECT_EQ(WalkCosts::listings.empty(), !shape.listsAFolder);
    }
    EXPECT_TRUE(crossesABatch) << "no shape asks for more files than one batch's bookkeeping holds";
}

// The bytes the test executable holds on the C runtime's heap while installed, and the
// most it held at once.
struct HeapBytes {
    using MallocFunction = void*(__cdecl*)(size_t);
    using FreeFunction = void(__cdecl*)(void*);
    using SizeFunction = size_t(__cdecl*)(void*);
    static inline std::atomic<int64_t> held{0};
    static inline std::atomic<int64_t> most{0};
    static void* Runtime(const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), name));
    }
    static size_t SizeOf(void* block) {
        static const auto size = reinterpret_cast<SizeFunction>(Runtime("_msize"));
        return size(block);
    }
    static void* __cdecl Malloc(size_t bytes) {
        static const auto system = reinterpret_cast<MallocFunction>(Runtime("malloc"));
        void* block = system(bytes);
        if (block == nullptr) return block;
        const int64_t now = held += static_cast<int64_t>(SizeOf(block));
        for (int64_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        return block;
    }
    static void __cdecl Free(void* block) {
        static const auto system = reinterpret_cast<FreeFunction>(Runtime("free"));
        if (block != nullptr) held -= static_cast<int64_t>(SizeOf(block));
        system(block);
    }
};

// Walks that list at once (each held inside its listing until every other walk is
// listing or done) hold no more than the listings' room between them at any instant,
// though together they would need more: the walks that find too little room left read
// their files instead. Every size is the file's, and no walk reads a file twice. The walks
// list one folder, each through a spelling of its own (the same folder under another case
// is another listing), so that its files are few to make.
constexpr int kRoomWalks = 8, kRoomFiles = 3000;
// A walk asks for the files before its listing begins, then for every eighth.
bool Asked(int file) { return file < int(FolderSizeListing::kFilesWorthAListing) || file % 8 == 0; }
struct ListingBarrier {
    static inline std::atomic<int> arrived{0};
    static inline std::vector<std::atomic<int>> reads = std::vector<std::atomic<int>>(kRoomWalks * kRoomFiles);
    static inline thread_local int walk = -1;
    static HANDLE WINAPI Open(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE model) {
        if (SizeReadCounter::OpensAListing(access, flags)) {
            ++arrived;
            for (int wait = 0; wait < 6000 && arrived.load() < kRoomWalks; ++wait) Sleep(10);
        }
        return SizeReadCounter::Open(path, access, share, security, disposition, flags, model);
    }
    // Each name is "f<number>" and its padding.
    static BOOL WINAPI Attributes(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID out) {
        const wchar_t* name = wcsrchr(path, L'\\');
        if (walk >= 0 && name != nullptr && name[1] == L'f') ++reads[walk * kRoomFiles + wcstol(name + 2, nullptr, 10)];
        return SizeReadCounter::Attributes(path, level, out);
    }
};

TEST(FolderSizeListing, WalksListingAtOnceStayWithinTheRoom) {
    // Every walk reserves a listing's whole room when its listing begins: more walks than
    // the listings' room holds.
    static_assert(kRoomWalks * FolderSizeListing::kListingBytes > FolderSizeListing::kListingsBytes);
    const std::wstring padding(200, L'n');
    engine_kit::TestTree tree(L"listing-room");
    const std::wstring folder = tree.Folder(L"manyfiles") + L"\\";
    std::vector<std::wstring> names;
    for (int f = 0; f < kRoomFiles; ++f) {
        names.push_back(L"f" + std::to_wstring(f) + padding);
        UniqueFileHandle file(CreateFileW((folder + names.back()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file.get(), padding.data(), static_cast<DWORD>(f % 97), &written, nullptr));
    }
    std::vector<std::wstring> spellings;
    for (int walk = 0; walk < kRoomWalks; ++walk) {
        std::wstring folder = L"manyfiles";
        for (size_t letter = 0; letter < folder.size(); ++letter) {
            if (walk & (1 << letter)) folder[letter] = towupper(folder[letter]);
        }
        spellings.push_back(tree.Path(folder) + L"\\");
    }
    const HMODULE self = GetModuleHandleW(nullptr);
    const SizeCallHooks<ListingBarrier> hooks;
    ImportHook malloc(self, "msvcrt.dll", "malloc", reinterpret_cast<void*>(&HeapBytes::Malloc));
    ImportHook free(self, "msvcrt.dll", "free", reinterpret_cast<void*>(&HeapBytes::Free));
    ASSERT_TRUE(hooks.Installed() && malloc.Installed() && free.Installed());

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.reserve(kRoomWalks);
    {
        FolderSizeListing listing;
        const int64_t before = HeapBytes::held.load();
        HeapBytes::most = before;
        for (int walk = 0; walk < kRoomWalks; ++walk) {
            threads.emplace_back([&, walk] {
                ListingBarrier::walk = walk;
                for (int f = 0; f < kRoomFiles; ++f) {
                    if (!Asked(f)) continue;
                    if (listing.SizeOnDisk((spellings[walk] + names[f]).c_str()) != uint64_t(f % 97)) ++wrong;
                }
                ++ListingBarrier::arrived;  // this walk lists no more
            });
        }
        for (std::thread& thread : threads) thread.join();
        // Room for the paths the walks build and the threads' own blocks beside the listings.
        const int64_t most = HeapBytes::most.load() - before;
        EXPECT_LE(most, int64_t(FolderSizeListing::kListingsBytes + (FolderSizeListing::kListingsBytes >> 4)))
            << most << " bytes held at most";
    }
    EXPECT_EQ(wrong.load(), 0);
    // Past the files read before the listings began, a walk either listed them all or read
    // them all; some walks listed, and some found too little room.
    int listingWalks = 0, readingWalks = 0;
    for (int walk = 0; walk < kRoomWalks; ++walk) {
        int read = 0, asked = 0;
        for (int f = FolderSizeListing::kFilesWorthAListing; f < kRoomFiles; ++f) {
            if (!Asked(f)) continue;
            const int reads = ListingBarrier::reads[walk * kRoomFiles + f].load();
            EXPECT_LE(reads, 1) << "walk " << walk << ", file " << f;
            read += reads;
            ++asked;
        }
        listingWalks += read == 0;
        readingWalks += read == asked;
    }
    EXPECT_GT(listingWalks, 0) << "no walk listed";
    EXPECT_GT(readingWalks, 0) << "every walk found room";
    EXPECT_EQ(listingWalks + readingWalks, kRoomWalks);
}

}  // namespace
}  // namespace zel
