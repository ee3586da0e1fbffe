// A full-disk session's sizes on disk (src/callback/folder_size_listing.*) against the one
// attribute read per file they replace, on trees of several shapes: each walk (an engine
// thread) asks for every file of a tree of its own, in the order an engine walks it, and
// the floor reads each of the same files once (GetFileSizeOnDisk) on as many threads. The
// ratio is the listings' cost per file over the reads'; goal: at most 1.0x on every shape.
// A repetition starts a new session (no listing kept from the one before); both sides
// find the files' entries cached alike, the floor reading what the listings list.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "bench_support/interleaved_ratio.h"
#include "bench_support/parallel_run.h"
#include "callback/folder_size_listing.h"
#include "callback/result_classification.h"
#include "support/engine_kit/test_tree.h"
#include "support/shaped_tree.h"

namespace zel {
namespace {

using test::ShapedFile;
using test::TreeLevel;

constexpr int kRepetitions = 9;
constexpr int kMaxRepetitions = 31;  // while the spread cannot tell the goal's side

struct Shape {
    const char* name;
    std::vector<TreeLevel> levels;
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
        // Names of 36 characters: the folder needs several times a listing's room.
        {"over the room: one folder of 40,000 files", {{40000, 0}}, L"over-the-listing-room-file-"},
    };
    return shapes;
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

// Runs walk(files of walk i) on one thread per walk.
template <class Walk>
double WalkSeconds(const std::vector<std::vector<ShapedFile>>& trees, int walks, Walk walk) {
    std::atomic<int> next{0};
    return bench::ParallelSeconds(walks, [&] { walk(trees[next++]); });
}

void BM_FolderSizesAgainstReads(benchmark::State& state) {
    const size_t shape = static_cast<size_t>(state.range(0));
    const int walks = static_cast<int>(state.range(1));
    const std::vector<std::vector<ShapedFile>>& trees = ShapedTrees::Instance().Of(shape, walks);
    size_t files = 0;
    for (int walk = 0; walk < walks; ++walk) files += trees[walk].size();
    std::atomic<int> wrong{0};
    const bench::Measurement reads = [&] {
        return WalkSeconds(trees, walks, [&](const std::vector<ShapedFile>& tree) {
            for (const ShapedFile& file : tree) wrong += GetFileSizeOnDisk(file.path.c_str()) != file.size;
        });
    };
    const bench::Measurement listings = [&] {
        FolderSizeListing session;
        return WalkSeconds(trees, walks, [&](const std::vector<ShapedFile>& tree) {
            for (const ShapedFile& file : tree) wrong += session.SizeOnDisk(file.path.c_str()) != file.size;
        });
    };
    const auto ratio = [files](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kCost, s[1], static_cast<double>(files), s[0], static_cast<double>(files));
    };
    const bench::Goal goal{bench::Goal::kAtMost, 1.0};
    const auto seconds = bench::InterleaveUntilResolved(state, {reads, listings}, ratio, goal, kMaxRepetitions);
    if (seconds.empty()) return;
    if (wrong.load() != 0) return state.SkipWithError("a size differs from the file's");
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
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRepetitions)
    ->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
