// A cloud-heavy session: what the session's callback spends on each cloud verdict when
// the session holds 1,000 threats and when it holds 10,000. Every file of the scanned
// folder is one the cloud calls black, so each verdict adds a threat; the time measured
// is the time inside the callback's verdict entry, summed over the scan. The per-verdict
// cost of the large session over the small one's shows whether it grows with the number
// of threats already held. The event log stays closed: its cost per record is the same
// in both and has a benchmark of its own.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

#include "bench_support/engine_scan.h"
#include "bench_support/interleaved_ratio.h"
#include "bench_support/scan_tree.h"
#include "bench_support/session_callback.h"
#include "support/engine_kit/loaded_engine.h"

namespace zel {
namespace {

constexpr int kRepetitions = 5;
constexpr int kSmall = 1000;
constexpr int kLarge = 10000;

struct CloudWorld {
    CloudWorld()
        : tree(L"cloud-bench"), engine(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree.Data()) {}
    bench::CloudBlackTree tree;
    engine_kit::LoadedEngine engine;
};

CloudWorld& World() {
    static CloudWorld world;
    return world;
}

// Hands the verdicts on to the session's callback and keeps the time they took there.
// Not reference counted: it lives on the stack of a scan that is closed before it goes.
class TimedVerdicts final : public Dov::IDovNetDetectCallBack {
public:
    explicit TimedVerdicts(Dov::IDovNetDetectCallBack* target) : target_(target) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnNetDetectQueued(DWORD count) override { return target_->OnNetDetectQueued(count); }
    HRESULT STDMETHODCALLTYPE OnNetDetectProgress(DWORD done, DWORD total) override {
        return target_->OnNetDetectProgress(done, total);
    }
    HRESULT STDMETHODCALLTYPE OnNetDetectResults(Dov::IDovScanObject** items, DWORD count) override {
        HRESULT hr = 0;
        seconds += bench::Seconds([&] { hr = target_->OnNetDetectResults(items, count); });
        ++verdicts;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE OnNetDetectFailed(DWORD a, DWORD b) override { return target_->OnNetDetectFailed(a, b); }

    double seconds = 0;
    int verdicts = 0;

private:
    Dov::IDovNetDetectCallBack* target_;
};

// A session over a folder of that many cloud-black files: the seconds spent in the
// verdicts, or -1 when the scan failed or a verdict (or a threat) is missing.
double VerdictSeconds(int threats) {
    const std::wstring folder = World().tree.FolderOf(threats);
    bench::SessionCallback session;
    if (!session.Make()) return -1;
    session.query->SetAutoClean(0);
    session.query->MarkStartTime();
    TimedVerdicts timed(session.net.get());
    if (!bench::RunEngineScan(World().engine.Tasks(), {folder}, session.scan.get(), &timed, bench::CloudVerdicts::kOn)) {
        return -1;
    }
    uint32_t held = 0;
    session.query->GetThreatCount(&held);
    return timed.verdicts == threats && held == static_cast<uint32_t>(threats) ? timed.seconds : -1;
}

void BM_CloudVerdictPerThreat(benchmark::State& state) {
    if (!World().engine.Ready()) return state.SkipWithError("dov.dll did not load");
    World().tree.FolderOf(kSmall);
    World().tree.FolderOf(kLarge);
    const auto ratio = [](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kCost, s[1], kLarge, s[0], kSmall);
    };
    const bench::Goal goal{bench::Goal::kAtMost, 1.2};
    const auto seconds = bench::InterleaveUntilResolved(
        state, {[] { return VerdictSeconds(kSmall); }, [] { return VerdictSeconds(kLarge); }}, ratio, goal,
        3 * kRepetitions);
    if (seconds.empty()) return;
    state.counters["us_per_verdict_1k"] = 1e6 * bench::Median(seconds[0]) / kSmall;
    state.counters["us_per_verdict_10k"] = 1e6 * bench::Median(seconds[1]) / kLarge;
    bench::ReportRatio(state, "ratio", ratio(seconds));
    bench::ReportVerdict(state, "ratio", ratio(seconds), goal, seconds[1].size());
}
BENCHMARK(BM_CloudVerdictPerThreat)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
