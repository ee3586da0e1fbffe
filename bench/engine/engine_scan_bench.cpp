// Files per second of a scan by the stand-in engine over a generated tree (20,000 small
// files, 1% infected, some ZIP archives) with a callback that does nothing, against a
// bare FindFirstFileExW walk that opens and reads the same files, in the same run.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

#include "dov_test_markers.h"
#include "base/win_handles.h"
#include "engine/dov_engine.h"
#include "engine_kit/kit_object.h"
#include "engine_kit/loaded_engine.h"
#include "engine_kit/test_tree.h"

namespace zel {
namespace {

using engine_kit::ComPtr;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200;
constexpr int kFiles = kFolders * kFilesPerFolder;

// The tree: every 100th file infected, every 200th (offset by 50) an archive of three
// members, one of which is infected in every third archive.
class BenchTree {
public:
    BenchTree() : tree_(L"bench-tree") {
        const std::string body(480, 'b');
        for (int folder = 0; folder < kFolders; ++folder) {
            for (int file = 0; file < kFilesPerFolder; ++file) {
                const int n = folder * kFilesPerFolder + file;
                const std::wstring name = L"scan\\d" + std::to_wstring(folder) + L"\\f" + std::to_wstring(n);
                if (n % 100 == 0) {
                    tree_.Write(name + L".com", dov_test::AntivirusTestString());
                } else if (n % 200 == 50) {
                    const std::string third = (n / 200) % 3 == 0 ? dov_test::AntivirusTestString() : body;
                    tree_.Write(name + L".zip", engine_kit::MakeZip({{"a.txt", body}, {"b.txt", body}, {"c.txt", third}}));
                } else {
                    tree_.Write(name + L".txt", body + std::to_string(n));
                }
            }
        }
    }
    std::wstring Scanned() const { return tree_.Path(L"scan"); }
    std::wstring Data() const { return tree_.Folder(L"data"); }

private:
    engine_kit::TestTree tree_;
};

BenchTree& Tree() {
    static BenchTree tree;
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

// A client that takes every event and does nothing with it.
class IdleCallback final
    : public engine_kit::KitObject<IdleCallback, Dov::IDovScanCallBack, Dov::IDovNetDetectCallBack> {
public:
    void* FindInterface(REFIID iid) {
        if (iid == IID_IUnknown || iid == Dov::IID_IDovScanCallBack) return static_cast<Dov::IDovScanCallBack*>(this);
        if (iid == Dov::IID_IDovNetDetectCallBack) return static_cast<Dov::IDovNetDetectCallBack*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE OnScanError(HRESULT, DWORD, DWORD, DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnObjectBegin(Dov::IDovScanObject*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnObjectEnd(Dov::IDovScanObject*) override {
        ++objects;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckObjectError(Dov::IDovScanObject*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RecheckObjectError(Dov::IDovScanObject*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectQueued(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectProgress(DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectResults(Dov::IDovScanObject**, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnNetDetectFailed(DWORD, DWORD) override { return S_OK; }
    long objects = 0;
};

void BM_BareWalkOpenRead(benchmark::State& state) {
    const std::wstring folder = Tree().Scanned();
    BareWalk(folder);  // the same warm cache for both
    int files = 0;
    for (auto _ : state) files = BareWalk(folder);
    state.SetItemsProcessed(state.iterations() * files);
    state.counters["files"] = files;
}

void BM_EngineScan(benchmark::State& state) {
    const std::wstring folder = Tree().Scanned();
    engine_kit::LoadedEngine engine(engine_kit::BesideTestExecutable(DOV_DLL_RELATIVE_PATH), Tree().Data());
    if (!engine.Ready()) {
        state.SkipWithError("dov.dll did not start");
        return;
    }
    BareWalk(folder);
    long objects = 0;
    for (auto _ : state) {
        auto callback = IdleCallback::Make();
        Dov::EngineTaskParams params{};
        params.size = sizeof params;
        Dov::DovTask* task = nullptr;
        engine.Tasks()->CreateTask(&task, 0, &params);
        engine.Tasks()->SetCallbacks(task, callback.Get(), callback.Get(), 0);
        engine.Tasks()->SetTaskOption(task, Dov::kOptionAutoClean, L"0");
        engine.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, folder.c_str(), 0, 0);
        engine.Tasks()->StartTask(task, 0, 1);
        engine.Tasks()->WaitTask(task, INFINITE, 0);
        engine.Tasks()->CloseTask(task);
        objects = callback->objects;
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["objects"] = objects;  // files and archive members
}

BENCHMARK(BM_BareWalkOpenRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EngineScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the engine's files per second as a ratio of the bare walk's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end()) rates_[run.benchmark_name()] = items->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto bare = rates_.find("BM_BareWalkOpenRead/iterations:3/real_time");
        const auto engine = rates_.find("BM_EngineScan/iterations:3/real_time");
        if (bare != rates_.end() && engine != rates_.end() && bare->second > 0) {
            std::printf("engine / bare walk files per second: %.2f (%.0f / %.0f)\n", engine->second / bare->second,
                        static_cast<double>(engine->second), static_cast<double>(bare->second));
        }
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zel::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
