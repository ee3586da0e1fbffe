// A full-disk session's sizes on disk (src/callback/folder_size_listing.*) against the one
// attribute read per file they replace, on trees of several shapes: each walk (an engine
// thread) has every file of a tree of its own asked for, in the order an engine walks it,
// and the floor reads each of the same files once (GetFileSizeOnDisk). As a session sums
// its sizes (begun_file_sizes.h), one thread asks for the files of every walk, in turn
// one each, handing them over together as the session hands over its queue; the floor
// reads them one by one in the same order. The ratio is the listings' cost per
// file over the reads'; goal: at most 1.0x on every shape.
// A repetition starts a new session (no listing kept from the one before); both sides
// find the files' entries cached alike, the floor reading what the listings list. Beside
// the generated shapes, a real one: the Wine prefix's Windows folder, walked as the engine
// walks it (each folder's entries by name, links to folders not followed).
#include <benchmark/benchmark.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "bench_support/interleaved_ratio.h"
#include "callback/folder_size_listing.h"
#include "callback/result_classification.h"
#include "support/engine_kit/test_tree.h"
#include "support/shaped_tree.h"

namespace zel {
namespace {

using test::ShapedFile;
using test::TreeLevel;

constexpr int kRepetitions = 9;
constexpr int kMaxRepetitions = 21;  // while the spread cannot tell the goal's side

struct Shape {
    const char* name;
    std::vector<TreeLevel> levels;  // none: the Windows folder
    const wchar_t* prefix;  // of every entry's name
};

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"flat: 10 folders of 200 files", {{0, 10}, {200, 0}}, L"e"},
        {"nested: 100 files and 3 sub-folders a folder, 3 levels", {{100, 3}, {100, 3}, {100, 0}}, L"e"},
        {"wide: 300 folders of 4 files", {{2, 300}, {4, 0}}, L"e"},
        {"interleaved: 400 files, 20 sub-trees of 3-file folders among them",
         {{400, 20}, {3, 1}, {3, 1}, {3, 1}, {3, 0}}, L"e"},
        {"small nested: 30 files and 4 sub-folders a folder, 4 levels", {{30, 4}, {30, 4}, {30, 4}, {30, 0}}, L"e"},
        // Names of 36 characters. Once a listing kept names, such a folder needed more than a
        // listing's room; with the names' hashes, 131,072 files fit. (Under Wine each new name
        // searches the whole folder for another case: its writing grows with the square.)
        {"large: one folder of 20,000 files", {{20000, 0}}, L"over-the-listing-room-file-"},
        {"the Windows folder of the Wine prefix", {}, L""},
    };
    return shapes;
}

// The files below the folder in the order the engine's walk asks for them, each with its
// size on disk.
void WalkAsTheEngine(const std::wstring& folder, std::vector<ShapedFile>& files) {
    struct Entry {
        std::wstring name;
        bool folder;
    };
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    const UniqueFindHandle find(FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data,
                                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return;
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        entries.push_back({data.cFileName, isFolder});
    } while (FindNextFileW(find.get(), &data));
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return CompareStringOrdinal(a.name.c_str(), -1, b.name.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    for (const Entry& entry : entries) {
        const std::wstring path = folder + entry.name;
        if (entry.folder) {
            WalkAsTheEngine(path + L"\\", files);
        } else {
            files.push_back({path, GetFileSizeOnDisk(path.c_str())});
        }
    }
}

std::vector<ShapedFile> WindowsFolderFiles() {
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    std::vector<ShapedFile> files;
    if (length > 0 && length < MAX_PATH) WalkAsTheEngine(std::wstring(windows, length) + L"\\", files);
    return files;
}

// Each shape's trees, one per walk, written at its first use and kept to the end.
class ShapedTrees {
public:
    static ShapedTrees& Instance() {
        static ShapedTrees trees;
        return trees;
    }
    const std::vector<std::vector<ShapedFile>>& Of(size_t shape, int walks) {
        std::vector<std::vector<ShapedFile>>& written = trees_[shape];
        while (static_cast<int>(written.size()) < walks) {
            if (Shapes()[shape].levels.empty()) {  // one walk: a second would share its listings
                written.push_back(WindowsFolderFiles());
                continue;
            }
            written.emplace_back();
            test::WriteShape(root_, L"s" + std::to_wstring(shape) + L"w" + std::to_wstring(written.size()) + L"\\",
                             Shapes()[shape].levels, 0, written.back(), Shapes()[shape].prefix);
        }
        return written;
    }

private:
    ShapedTrees() : trees_(Shapes().size()) {}
    engine_kit::TestTree root_{L"zel-bench-folder-sizes"};
    std::vector<std::vector<std::vector<ShapedFile>>> trees_;
};

// The walks' files in the order they are asked for, in turn one of each walk.
std::vector<FolderSizeListing::AskedFile> AskedInTurn(const std::vector<std::vector<ShapedFile>>& trees, int walks) {
    std::vector<FolderSizeListing::AskedFile> asked;
    for (size_t at = 0;; ++at) {
        bool any = false;
        for (int walk = 0; walk < walks; ++walk) {
            if (at >= trees[walk].size()) continue;
            any = true;
            asked.push_back({trees[walk][at].path.c_str(), static_cast<DWORD>(walk + 1)});
        }
        if (!any) return asked;
    }
}

void BM_FolderSizesAgainstReads(benchmark::State& state) {
    const size_t shape = static_cast<size_t>(state.range(0));
    const int walks = static_cast<int>(state.range(1));
    const std::vector<std::vector<ShapedFile>>& trees = ShapedTrees::Instance().Of(shape, walks);
    const std::vector<FolderSizeListing::AskedFile> asked = AskedInTurn(trees, walks);
    const size_t files = asked.size();
    uint64_t expected = 0;
    for (int walk = 0; walk < walks; ++walk) {
        for (const ShapedFile& file : trees[walk]) expected += file.size;
    }
    int wrong = 0;
    const bench::Measurement reads = [&] {
        uint64_t sum = 0;
        const double seconds = bench::Seconds([&] {
            for (const FolderSizeListing::AskedFile& file : asked) sum += GetFileSizeOnDisk(file.path);
        });
        wrong += sum != expected;
        return seconds;
    };
    const bench::Measurement listings = [&] {
        FolderSizeListing session;
        uint64_t sum = 0;
        const double seconds = bench::Seconds([&] { sum = session.SumOfSizesOnDisk(asked.data(), asked.size()); });
        wrong += sum != expected;
        return seconds;
    };
    const auto ratio = [files](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kCost, s[1], static_cast<double>(files), s[0], static_cast<double>(files));
    };
    const bench::Goal goal{bench::Goal::kAtMost, 1.0};
    const auto seconds = bench::InterleaveUntilResolved(state, {reads, listings}, ratio, goal, kMaxRepetitions);
    if (seconds.empty()) return;
    if (wrong != 0) return state.SkipWithError("the sizes' sum differs from the files'");
    state.counters["files"] = static_cast<double>(files);
    state.counters["read_us_per_file"] = 1e6 * bench::Median(seconds[0]) / static_cast<double>(files);
    state.counters["listing_us_per_file"] = 1e6 * bench::Median(seconds[1]) / static_cast<double>(files);
    bench::ReportRatio(state, "ratio", ratio(seconds));
    bench::ReportVerdict(state, "ratio", ratio(seconds), goal, seconds[1].size());
}
BENCHMARK(BM_FolderSizesAgainstReads)
    ->ArgNames({"shape", "walks"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({3, 4})
    ->Args({4, 1})
    ->Args({4, 4})
    ->Args({5, 1})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRepetitions)
    ->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
