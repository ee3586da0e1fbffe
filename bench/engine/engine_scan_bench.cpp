// Files per second of a scan by the stand-in engine over the mixed tree (20,000 small
// files, 1% infected, ZIP archives) with the engine kit's empty callback, against a bare
// FindFirstFileExW walk that opens and reads the same files, interleaved in the same run.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

#include "bench_support/engine_scan.h"
#include "bench_support/interleaved_ratio.h"
#include "bench_support/scan_tree.h"
#include "support/engine_kit/empty_callback.h"
#include "support/engine_kit/loaded_engine.h"
#include "base/win_handles.h"

namespace zel {
namespace {

constexpr int kRepetitions = 5;
constexpr int kFiles = bench::MixedScanTree::kFiles;

bench::MixedScanTree& Tree() {
    static bench::MixedScanTree tree(L"bench-tree");
    return tree;
}

// Opens and reads every file under the folder; answers the number of files.
int BareWalk(const std::wstring& folder) {
    int files = 0;
    WIN32_FIND_DATAW data;
    UniqueFindHandle find(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return 0;
    char buffer[4096];
    do {
        if (data.cFileName[0] == L'.') continue;
        const std::wstring path = folder + L"\\" + data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            files += BareWalk(path);
            continue;
        }
        UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        DWORD got = 0;
        while (file && ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) benchmark::DoNotOptimize(buffer[0]);
        ++files;
    } while (FindNextFileW(find.get(), &data));
    return files;
}

void BM_EngineScanAgainstBareWalk(benchmark::State& state) {
    const std::wstring folder = Tree().Scanned();
    engine_kit::LoadedEngine engine(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), Tree().Data());
    if (!engine.Ready()) return state.SkipWithError("dov.dll did not start");
    BareWalk(folder);  // the same warm cache for both
    const auto ratio = [](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kSpeed, s[1], kFiles, s[0], kFiles);
    };
    const bench::Goal goal{bench::Goal::kAtLeast, 0.8};
    const auto seconds = bench::InterleaveUntilResolved(
        state, {[&] {
                    int files = 0;
                    const double taken = bench::Seconds([&] { files = BareWalk(folder); });
                    return files == kFiles ? taken : -1;
                },
                [&] {
                    engine_kit::EmptyCallback callback;
                    bool ran = false;
                    const double taken = bench::Seconds([&] {
                        ran = bench::RunEngineScan(engine.Tasks(), {folder}, &callback, &callback,
                                                   bench::CloudVerdicts::kOff);
                    });
                    return ran ? taken : -1;
                }},
        ratio, goal, 2 * kRepetitions);  // bounded: the README's runs of both trees take about 25 minutes
    if (seconds.empty()) return;
    bench::ReportRate(state, "walk_files_per_s", seconds[0], kFiles);
    bench::ReportRate(state, "engine_files_per_s", seconds[1], kFiles);
    bench::ReportRatio(state, "ratio", ratio(seconds));
    bench::ReportVerdict(state, "ratio", ratio(seconds), goal, seconds[1].size());
}
BENCHMARK(BM_EngineScanAgainstBareWalk)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
