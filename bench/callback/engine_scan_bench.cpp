// What a session's real callback object costs a scan: the same cloud-assisted scan of the
// mixed tree (ZIPs, local threats, cloud verdicts) reported to a session's callback (its
// sampler running, status and progress asked for ten times a second from another thread,
// the event log open) and, as the floor, to the engine kit's empty callback. Once as a
// folder session and once as a full-disk session, whose scan type makes the callback
// track each file's drive and its size on disk (the scanned folders are the same). Each on
// the two shapes of the tree: flat folders, and nested ones as on a real disk.
//
// A pair: the floor and the session scan the same slice of the tree (about 2,000 files,
// scan_tree.h), one after the other; each slice is scanned once before the first pair, so
// both sides of every pair find its files cached. A repetition is a block of pairs, one on
// each slice, the side that goes first alternating from pair to pair; its ratio is the
// block's summed floor seconds over its summed session seconds. Short pairs see the same
// machine (the drift over seconds cancels), and the block averages each scan's own jitter,
// so that one repetition's ratio is steady enough for the middle half to resolve a goal a
// few percent away. BM_EmptyAgainstEmpty, the floor against itself in the same blocks,
// shows what the method's own spread is.
//
// The folder session also gives the event log's share of the scan's time: the records the
// scan wrote, times one record's cost measured in the same repetitions, over the scan's
// seconds. Both callbacks are reached through the same timing relay, which gives the
// time spent in the begin and end events within the scan itself; `events_ratio` is the
// ratio those events alone would give (the floor's scan with the session's events in
// place of its own), `beyond_events` the measured ratio over it (1.0: the events are the
// whole cost).
#include <benchmark/benchmark.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench_support/engine_scan.h"
#include "bench_support/event_log_records.h"
#include "bench_support/interleaved_ratio.h"
#include "bench_support/scan_tree.h"
#include "bench_support/session_callback.h"
#include "callback/scan_event_log.h"
#include "scan/scan_access_for_testing.h"
#include "support/event_log_writes.h"
#include "support/engine_kit/empty_callback.h"
#include "support/engine_kit/loaded_engine.h"

namespace zel {
namespace {

constexpr int kRepetitions = 9;       // blocks of a pair on each slice
constexpr int kMaxRepetitions = 21;  // while the spread cannot tell the goal's side

constexpr int kTimedRecords = 400;  // per repetition, for one record's cost

// One tree and one engine for the whole run.
struct ScanWorld {
    ScanWorld()
        : tree(L"callback-bench"), engine(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree.Data()) {}
    std::wstring LogPath() const { return tree.Path(L"bench.evl"); }
    bench::MixedScanTree tree;
    engine_kit::LoadedEngine engine;
};

ScanWorld& World() {
    static ScanWorld world;
    return world;
}

// The slices of the tree of that shape, as full paths; the nested tree is written when a
// row first needs it.
struct Slices {
    std::vector<std::vector<std::wstring>> folders;
    std::vector<int> files;
};

Slices SlicesOf(bench::TreeShape shape) {
    std::wstring scanned = World().tree.Scanned();
    if (shape == bench::TreeShape::kNested) {
        static const bench::MixedScanTree nested(L"callback-bench-nested", bench::TreeShape::kNested);
        scanned = nested.Scanned();
    }
    Slices slices;
    for (const bench::ScanSlice& slice : bench::ScanTreeSlices(shape)) {
        slices.folders.emplace_back();
        for (const std::wstring& folder : slice.folders) slices.folders.back().push_back(scanned + L"\\" + folder);
        slices.files.push_back(slice.files);
    }
    return slices;
}

// The slice of each repetition (both sides of a pair scan the same one).
class SliceTurns {
public:
    explicit SliceTurns(const Slices& slices) : slices_(slices) {}
    // The k-th call answers the k-th pair's slice.
    size_t Next() { return calls_++ % slices_.files.size(); }
    // Pairs in a block: one on each slice.
    size_t PairsPerBlock() const { return slices_.files.size(); }
    // The files of each block (every slice's), for n blocks.
    std::vector<double> FilesOf(size_t n) const {
        double block = 0;
        for (const int files : slices_.files) block += files;
        return std::vector<double>(n, block);
    }

private:
    const Slices& slices_;
    size_t calls_ = 0;
};

enum class SessionKind { kFolder, kFullDisk };

// The folder session is held to the sessions' goal, the full-disk one to its own.
bench::Goal GoalOf(SessionKind kind) {
    return {bench::Goal::kAtLeast, kind == SessionKind::kFolder ? 0.97 : 0.95};
}

// Hands the engine's events to a callback and sums the seconds of its begin and end
// events. It lives on the stack of a scan that is closed before it goes.
class TimedRelay final : public Dov::IDovScanCallBack, public Dov::IDovNetDetectCallBack {
public:
    TimedRelay(Dov::IDovScanCallBack* scan, Dov::IDovNetDetectCallBack* net) : scan_(scan), net_(net) {}
    double beginSeconds = 0, endSeconds = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE OnScanError(HRESULT code, DWORD a, DWORD b, DWORD c, DWORD d) override {
        return scan_->OnScanError(code, a, b, c, d);
    }
    HRESULT STDMETHODCALLTYPE OnObjectBegin(Dov::IDovScanObject* object) override {
        const double start = bench::Now();
        const HRESULT hr = scan_->OnObjectBegin(object);
        beginSeconds += bench::Now() - start;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE OnObjectEnd(Dov::IDovScanObject* object) override {
        const double start = bench::Now();
        const HRESULT hr = scan_->OnObjectEnd(object);
        endSeconds += bench::Now() - start;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE CheckObjectError(Dov::IDovScanObject* object) override {
        return scan_->CheckObjectError(object);
    }
    HRESULT STDMETHODCALLTYPE RecheckObjectError(Dov::IDovScanObject* object) override {
        return scan_->RecheckObjectError(object);
    }
    HRESULT STDMETHODCALLTYPE OnNetDetectQueued(DWORD n) override { return net_->OnNetDetectQueued(n); }
    HRESULT STDMETHODCALLTYPE OnNetDetectProgress(DWORD a, DWORD b) override { return net_->OnNetDetectProgress(a, b); }
    HRESULT STDMETHODCALLTYPE OnNetDetectResults(Dov::IDovScanObject** items, DWORD count) override {
        return net_->OnNetDetectResults(items, count);
    }
    HRESULT STDMETHODCALLTYPE OnNetDetectFailed(DWORD a, DWORD b) override { return net_->OnNetDetectFailed(a, b); }

private:
    Dov::IDovScanCallBack* scan_;
    Dov::IDovNetDetectCallBack* net_;
};

// Per scan, the seconds of each callback's begin and end events within it.
struct EventSeconds {
    std::vector<double> begin, end;
    void Add(const TimedRelay& relay) {
        begin.push_back(relay.beginSeconds);
        end.push_back(relay.endSeconds);
    }
};

// Per-scan (or per-pair) values summed block by block, as the repetitions' seconds are.
std::vector<double> BlockSums(const std::vector<double>& values, size_t perBlock) {
    std::vector<double> sums;
    for (size_t at = 0; at + perBlock <= values.size(); at += perBlock) {
        double sum = 0;
        for (size_t i = at; i < at + perBlock; ++i) sum += values[i];
        sums.push_back(sum);
    }
    return sums;
}

// The scan of the folders through the relay, then `finish` (timed with it); answers its
// seconds, or -1.
double RelayedScanSeconds(const std::vector<std::wstring>& scanned, Dov::IDovScanCallBack* scan,
                          Dov::IDovNetDetectCallBack* net, EventSeconds& events, const std::function<void()>& finish) {
    TimedRelay relay(scan, net);
    bool ran = false;
    const double seconds = bench::Seconds([&] {
        ran = bench::RunEngineScan(World().engine.Tasks(), scanned, &relay, &relay, bench::CloudVerdicts::kOn);
        finish();
    });
    events.Add(relay);
    return ran ? seconds : -1;
}

double SessionScanSeconds(SessionKind kind, const std::vector<std::wstring>& scanned, int files, EventSeconds& events) {
    bench::SessionCallback session;
    if (!session.Make()) return -1;
    session.query->SetAutoClean(0);
    if (kind == SessionKind::kFullDisk) {
        session.query->SetScanType(kFullDiskScanType);
        session.query->SetDriveList({scanned[0].substr(0, 3)});
        session.query->SetEstimatedFileCount(static_cast<uint32_t>(files));
    }
    session.query->MarkStartTime();
    bench::StatusPoller poller(session.query.get());
    // The client's last poll, which sees the end, is the session's too (a full-disk one
    // reads there the sizes of the files begun since the poll before).
    const auto lastPoll = [&] {
        ScanProgressInfo progress;
        session.query->QueryProgress(&progress);
    };
    return RelayedScanSeconds(scanned, session.scan.get(), session.net.get(), events, lastPoll);
}

double EmptyScanSeconds(const std::vector<std::wstring>& scanned, EventSeconds& events) {
    engine_kit::EmptyCallback callback;
    return RelayedScanSeconds(scanned, &callback, &callback, events, [] {});
}

// A typical record of a scan's threat, written through the process-wide log.
double TimedRecordsSeconds() {
    const std::wstring file = World().tree.Scanned() + L"\\d7\\f1450.zip>>c.txt";
    return bench::Seconds([&] {
        for (int i = 0; i < kTimedRecords; ++i) {
            WriteThreatRecord(ScanEventLog::Instance(), file.c_str(), L"EICAR-Test-File", L"\u672a\u5904\u7406",
                              L"\u53d1\u73b0\u75c5\u6bd2");
        }
    });
}

// Per block: units[i] / seconds[i], the median of them.
double MedianRate(const std::vector<double>& seconds, const std::vector<double>& units) {
    std::vector<double> rates;
    for (size_t i = 0; i < seconds.size() && i < units.size(); ++i) {
        if (seconds[i] > 0) rates.push_back(units[i] / seconds[i]);
    }
    return bench::Median(rates);
}

// Each slice scanned once to the empty callback, untimed: every pair finds its files cached.
bool WarmEverySlice(const Slices& slices) {
    EventSeconds unused;
    for (const std::vector<std::wstring>& slice : slices.folders) {
        if (EmptyScanSeconds(slice, unused) < 0) return false;
    }
    return true;
}

void BM_CallbackAgainstEmpty(benchmark::State& state) {
    const SessionKind kind = state.range(0) == 0 ? SessionKind::kFolder : SessionKind::kFullDisk;
    const bench::TreeShape shape = state.range(1) == 0 ? bench::TreeShape::kFlat : bench::TreeShape::kNested;
    if (!World().engine.Ready()) return state.SkipWithError("dov.dll did not load");
    const Slices slices = SlicesOf(shape);
    if (!WarmEverySlice(slices)) return state.SkipWithError("a warming scan failed");
    const std::wstring log = World().LogPath();
    DeleteFileW(log.c_str());
    test::MoveEventLog(log);
    ScanEventLog::Instance().TakeUse();  // the session's use, as its manager holds one
    std::vector<double> scanRecords, recordSeconds;
    EventSeconds emptyEvents, sessionEvents;
    SliceTurns emptyTurns(slices), sessionTurns(slices);
    const auto ratio = [](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kSpeed, s[1], 1, s[0], 1);  // both sides scan the same files
    };
    // One record's cost is timed after the second scan of each pair, so that the pair's two
    // scans follow each other.
    size_t scans = 0;
    const auto scanned = [&](double seconds) {
        if (++scans % 2 == 0) recordSeconds.push_back(TimedRecordsSeconds());
        return seconds;
    };
    const auto seconds = bench::InterleaveUntilResolved(
        state, {[&] { return scanned(EmptyScanSeconds(slices.folders[emptyTurns.Next()], emptyEvents)); },
                [&] {
                    const size_t slice = sessionTurns.Next();
                    const int before = bench::CountEventLogRecords(log);
                    const double scan = SessionScanSeconds(kind, slices.folders[slice], slices.files[slice], sessionEvents);
                    scanRecords.push_back(bench::CountEventLogRecords(log) - before);
                    return scanned(scan);
                }},
        ratio, GoalOf(kind), kMaxRepetitions, emptyTurns.PairsPerBlock());
    ScanEventLog::Instance().GiveBackUse();
    if (seconds.empty()) return;
    const std::vector<double>& empty = seconds[0];
    const std::vector<double>& session = seconds[1];
    const std::vector<double> files = emptyTurns.FilesOf(session.size());
    // The per-scan and per-pair figures, block by block.
    const size_t pairs = emptyTurns.PairsPerBlock();
    const std::vector<double> sessionBegin = BlockSums(sessionEvents.begin, pairs);
    const std::vector<double> sessionEnd = BlockSums(sessionEvents.end, pairs);
    const std::vector<double> emptyBegin = BlockSums(emptyEvents.begin, pairs);
    const std::vector<double> emptyEnd = BlockSums(emptyEvents.end, pairs);
    const std::vector<double> blockRecords = BlockSums(scanRecords, pairs);
    const std::vector<double> blockRecordSeconds = BlockSums(recordSeconds, pairs);
    state.counters["empty_files_per_s"] = MedianRate(empty, files);
    state.counters["session_files_per_s"] = MedianRate(session, files);
    bench::ReportRatio(state, "ratio", ratio(seconds));
    bench::ReportVerdict(state, "ratio", ratio(seconds), GoalOf(kind), session.size());
    // The events' own time per file within the scans (the relay's timing in both).
    const auto usPerFile = [&files](const std::vector<double>& s) { return 1e6 / MedianRate(s, files); };
    state.counters["session_begin_us"] = usPerFile(sessionBegin);
    state.counters["session_end_us"] = usPerFile(sessionEnd);
    state.counters["empty_begin_us"] = usPerFile(emptyBegin);
    state.counters["empty_end_us"] = usPerFile(emptyEnd);
    // What the events alone explain: the floor's scan with the session's events for its own.
    std::vector<double> eventsRatios, beyond;
    for (size_t i = 0; i < session.size(); ++i) {
        const double extra = sessionBegin[i] + sessionEnd[i] - emptyBegin[i] - emptyEnd[i];
        eventsRatios.push_back(empty[i] / (empty[i] + extra));
        beyond.push_back((empty[i] / session[i]) / eventsRatios.back());
    }
    state.counters["events_ratio"] = bench::Median(eventsRatios);
    state.counters["beyond_events"] = bench::Median(beyond);
    // The log's share, in percent of the session's scans, per block.
    std::vector<double> shares;
    for (size_t i = 0; i < session.size(); ++i) {
        const double recordCost = blockRecordSeconds[i] / (kTimedRecords * pairs);
        shares.push_back(100.0 * blockRecords[i] * recordCost / session[i]);
    }
    state.counters["log_records_per_scan"] = bench::Median(scanRecords);
    state.counters["log_us_per_record"] = 1e6 * bench::Median(recordSeconds) / kTimedRecords;
    state.counters["log_percent"] = bench::Median(shares);
    state.counters["log_percent_max"] = *std::max_element(shares.begin(), shares.end());
}

// The floor against itself, the same blocks of pairs: the method's own spread (goal: within 3 %).
void BM_EmptyAgainstEmpty(benchmark::State& state) {
    const bench::TreeShape shape = state.range(0) == 0 ? bench::TreeShape::kFlat : bench::TreeShape::kNested;
    if (!World().engine.Ready()) return state.SkipWithError("dov.dll did not load");
    const Slices slices = SlicesOf(shape);
    if (!WarmEverySlice(slices)) return state.SkipWithError("a warming scan failed");
    EventSeconds first, second;
    SliceTurns firstTurns(slices), secondTurns(slices);
    const auto ratio = [](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kSpeed, s[1], 1, s[0], 1);
    };
    const bench::Goal goal{bench::Goal::kAtLeast, 0.97};
    const auto seconds = bench::InterleaveUntilResolved(
        state, {[&] { return EmptyScanSeconds(slices.folders[firstTurns.Next()], first); },
                [&] { return EmptyScanSeconds(slices.folders[secondTurns.Next()], second); }},
        ratio, goal, kMaxRepetitions, firstTurns.PairsPerBlock());
    if (seconds.empty()) return;
    state.counters["files_per_s"] = MedianRate(seconds[0], firstTurns.FilesOf(seconds[0].size()));
    bench::ReportRatio(state, "ratio", ratio(seconds));
    bench::ReportVerdict(state, "ratio", ratio(seconds), goal, seconds[1].size());
}
BENCHMARK(BM_EmptyAgainstEmpty)->ArgName("nested")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

// Both sessions on both shapes of the tree.
void SessionsOnBothShapes(benchmark::internal::Benchmark* runs) {
    runs->ArgNames({"full_disk", "nested"});
    for (int nested : {0, 1}) {
        for (int fullDisk : {0, 1}) runs->Args({fullDisk, nested});
    }
}

BENCHMARK(BM_CallbackAgainstEmpty)
    ->Apply(SessionsOnBothShapes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kRepetitions)
    ->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
