// One "QueryScanSessionStatus" request through Dispatch (path lookup, parse, pack, the
// method filling a typical status, answer, styled print, sink) against the floor of the
// same work done by hand on bare jsoncpp (the request parsed where it lies), on one thread
// (the two alone, interleaved) and on eight at once (rates are totals over the threads;
// each work's one-thread run beside it, for its scaling). The eight-thread figure
// is judged by Dispatch's scaling (eight-thread rate over one-thread rate) against the
// floor's scaling in the same repetition: the heap decides how far allocation-heavy code
// scales (Wine 8 has no low-fragmentation heap), and the allocator's own scaling, small
// string allocations alone, is measured beside them.
#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/writer.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_support/interleaved_ratio.h"
#include "bench_support/parallel_run.h"
#include "json/json_binders.h"
#include "json/utf_buffers.h"
#include "support/test_scan_provider.h"
#include "wire/method_registrations.h"

namespace zel {
namespace {

constexpr int kRepetitions = 11;
constexpr int kThreads = 8;
constexpr int kRequests = 8000;  // per run, on one thread or shared by eight

const char kRequest[] =
    "{\"root\":{\"request\":{\"param_1\":{\"key\":\"FFEEDDCC-BBAA-9988-7766-554433221100\","
    "\"name\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"},\"param_count\":\"1\"}}}";

void FillTypicalStatus(ScanSessionStatus* status) {
    status->CurrentTarget.TargetType = 1;
    status->CurrentTarget.TargetName = L"C:\\Windows\\System32\\drivers\\etc\\hosts";
    status->CurrentTarget.TargetId = 3;
    status->SessionStatus = 2;
    status->TotalQuantity = 183204;
    status->FinishedQuantity = 41877;
    status->FindThread = 3;
    status->ProcessSucced = 1;
    status->FoundedThreatsQuantity[1] = 2;
    status->FoundedThreatsQuantity[4] = 1;
    status->SessionStartTime = 1765791000;
    status->SessionCurrentTime = 1765791342;
    status->SessionEndTime = 0;
    status->ErrCode = 0;
}

class StatusProvider : public test::TestScanProvider {
public:
    HRESULT STDMETHODCALLTYPE QueryScanSessionStatus(const ScanSessionHandle* handle,
                                                     ScanSessionStatus* status) override {
        benchmark::DoNotOptimize(handle->key.Data1);
        FillTypicalStatus(status);
        return 0;
    }
};

StatusProvider& Provider() {
    static StatusProvider provider;
    return provider;
}

struct CountingSink : ResponseSink {
    HRESULT STDMETHODCALLTYPE Respond(const char* text, uint32_t bytes) override {
        benchmark::DoNotOptimize(text);
        answered += bytes;
        return 0;
    }
    uint64_t answered = 0;
};

std::string StatusPath() {
    const Utf16ToUtf8Buffer service(GetScanServiceName());
    return std::string("/") + service.Text() + "/QueryScanSessionStatus";
}

bool DispatchRequests(int count) {
    IZelRequestDispatch* dispatch = &Provider();
    const std::string path = StatusPath();
    CountingSink sink;
    for (int i = 0; i < count; ++i) {
        if (dispatch->Dispatch(path.c_str(), kRequest, &sink, nullptr) != 0) return false;
    }
    return true;
}

// The floor: parse the request, read the handle's two GUIDs, fill the status, build the
// same answer document and print it styled, by hand.
std::string Decimal(uint64_t value) { return std::to_string(value); }

// A handle's text to the GUID the method is handed: one Win32 conversion into a buffer,
// then the hex digits read at their places.
GUID GuidOf(const Json::Value& text) {
    wchar_t wide[64] = {};
    MultiByteToWideChar(CP_UTF8, 0, text.asCString(), -1, wide, 64);
    return ParseGuidText(wide);
}

bool BareJsoncppRequests(int count) {
    CountingSink sink;
    for (int i = 0; i < count; ++i) {
        Json::Value request;
        Json::Reader reader;
        if (!reader.parse(kRequest, kRequest + sizeof kRequest - 1, request, true)) return false;
        const Json::Value& texts = (*request.begin())["request"]["param_1"];
        ScanSessionHandle handle;
        handle.name = GuidOf(texts["name"]);
        handle.key = GuidOf(texts["key"]);
        benchmark::DoNotOptimize(handle.key.Data1);

        ScanSessionStatus status;
        FillTypicalStatus(&status);

        Json::Value answer;
        Json::Value& root = answer["root"];
        root["error"]["error_code"] = "0";
        root["error"]["error_msg"] = "";
        Json::Value& result = root["result"];
        Json::Value& target = result["CurrentTarget"];
        target["TargetType"] = Decimal(status.CurrentTarget.TargetType);
        const Utf16ToUtf8Buffer name(status.CurrentTarget.TargetName.c_str());
        target["TargetName"] = name.Text();
        target["TargetId"] = Decimal(status.CurrentTarget.TargetId);
        result["SessionStatus"] = Decimal(status.SessionStatus);
        result["TotalQuantity"] = Decimal(status.TotalQuantity);
        result["FinishedQuantity"] = Decimal(status.FinishedQuantity);
        result["FindThread"] = Decimal(status.FindThread);
        result["ProcessSucced"] = Decimal(status.ProcessSucced);
        Json::Value& found = result["FoundedThreatsQuantity"];
        for (const auto& [type, count] : status.FoundedThreatsQuantity) found[std::to_string(type)] = Decimal(count);
        result["SessionStartTime"] = std::to_string(status.SessionStartTime);
        result["SessionCurrentTime"] = std::to_string(status.SessionCurrentTime);
        result["SessionEndTime"] = std::to_string(status.SessionEndTime);
        result["ErrCode"] = std::to_string(status.ErrCode);

        const std::string text = Json::StyledWriter().write(answer);
        sink.Respond(text.c_str(), static_cast<uint32_t>(text.size()));
    }
    return true;
}

// The allocator's own scaling: the allocations and releases of small strings that a
// request of this size makes, and nothing else.
bool SmallAllocations(int count) {
    for (int i = 0; i < count; ++i) {
        std::vector<std::unique_ptr<std::string>> strings;
        strings.reserve(100);
        for (int j = 0; j < 100; ++j) strings.push_back(std::make_unique<std::string>(24, 'x'));
        benchmark::DoNotOptimize(strings.data());
    }
    return true;
}

// The seconds of kRequests units of the work shared by the threads (-1 when one failed).
bench::Measurement OnThreads(int threads, bool (*work)(int)) {
    return [threads, work] {
        std::atomic<bool> ok{true};
        const double seconds = bench::ParallelSeconds(threads, [&] {
            if (!work(kRequests / threads)) ok = false;
        });
        return ok ? seconds : -1;
    };
}

// Per repetition: the work's eight-thread total rate over its one-thread rate (both runs
// do the same work).
double ScalingAt(const std::vector<std::vector<double>>& seconds, size_t one, size_t i) {
    return seconds[one][i] / seconds[one + 1][i];
}

bench::RatioSpread Scaling(const std::vector<std::vector<double>>& seconds, size_t one) {
    std::vector<double> ratios;
    for (size_t i = 0; i < seconds[one].size(); ++i) ratios.push_back(ScalingAt(seconds, one, i));
    return bench::Spread(ratios);
}

// Per repetition: the subject's eight-thread speed-up over the floor's.
bench::RatioSpread ScalingAgainstFloor(const std::vector<std::vector<double>>& seconds, size_t subject, size_t floor) {
    std::vector<double> ratios;
    for (size_t i = 0; i < seconds[subject].size(); ++i) {
        ratios.push_back(ScalingAt(seconds, subject, i) / ScalingAt(seconds, floor, i));
    }
    return bench::Spread(ratios);
}

// One thread: Dispatch against the floor, nothing else interleaved with them.
void BM_DispatchOneThread(benchmark::State& state) {
    RegisterServiceMethods();
    const bench::Goal goal{bench::Goal::kAtMost, 1.1};
    const auto cost = [](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kCost, s[1], 1, s[0], 1);
    };
    const auto seconds = bench::InterleaveUntilResolved(
        state, {OnThreads(1, BareJsoncppRequests), OnThreads(1, DispatchRequests)}, cost, goal, 3 * kRepetitions);
    if (seconds.empty()) return;
    bench::ReportRate(state, "bare_1_per_s", seconds[0], kRequests);
    bench::ReportRate(state, "dispatch_1_per_s", seconds[1], kRequests);
    bench::ReportRatio(state, "one_thread_cost", cost(seconds));
    bench::ReportVerdict(state, "one_thread_cost", cost(seconds), goal, seconds[1].size());
}
BENCHMARK(BM_DispatchOneThread)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

// Eight threads, each work's scaling taken from its own one-thread runs in the same
// repetition; Dispatch's scaling is held to at least 0.9x of the floor's.
void BM_DispatchEightThreads(benchmark::State& state) {
    RegisterServiceMethods();
    // Indices: each work on one thread, then on eight.
    enum { kBare1, kBare8, kDispatch1, kDispatch8, kAlloc1, kAlloc8 };
    const bench::Goal goal{bench::Goal::kAtLeast, 0.9};
    const auto scaling = [](const std::vector<std::vector<double>>& s) {
        return ScalingAgainstFloor(s, kDispatch1, kBare1);
    };
    const auto seconds = bench::InterleaveUntilResolved(
        state, {OnThreads(1, BareJsoncppRequests), OnThreads(kThreads, BareJsoncppRequests),
                OnThreads(1, DispatchRequests), OnThreads(kThreads, DispatchRequests),
                OnThreads(1, SmallAllocations), OnThreads(kThreads, SmallAllocations)},
        scaling, goal, 2 * kRepetitions);  // bounded: the README's runs of both trees take about 25 minutes
    if (seconds.empty()) return;
    bench::ReportRate(state, "bare_8_per_s", seconds[kBare8], kRequests);
    bench::ReportRate(state, "dispatch_8_per_s", seconds[kDispatch8], kRequests);
    bench::ReportRatio(state, "dispatch_scaling", Scaling(seconds, kDispatch1));
    bench::ReportRatio(state, "bare_scaling", Scaling(seconds, kBare1));
    bench::ReportRatio(state, "alloc_scaling", Scaling(seconds, kAlloc1));
    bench::ReportRatio(state, "scaling_against_floor", scaling(seconds));
    bench::ReportVerdict(state, "scaling_against_floor", scaling(seconds), goal, seconds[kDispatch8].size());
}
BENCHMARK(BM_DispatchEightThreads)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
