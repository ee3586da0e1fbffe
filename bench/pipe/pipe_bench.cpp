// Service-manager exchanges through ZelPipeChannel::Transact against the in-process
// stand-in manager, each judged against the bare floor of the same pipe work, so that the
// ratio is what the transport's own protocol costs:
//   - on a kept connection (the channel's usual case): against the same request bytes
//     written and the same answer read with bare WriteFile/ReadFile on one held handle;
//   - on a new connection every exchange: against the bare wait for a pipe instance,
//     CreateFileW, the same exchange and CloseHandle.
// The four runs are interleaved within each repetition. Each reports its median
// exchange's wall time. The process's CPU time is not reported: under Wine it moves in
// 10 ms ticks, coarser than the few per cent between the runs over any run of a
// bearable length.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support/interleaved_ratio.h"
#include "ipc/pipe_channel.h"
#include "ipc/pipe_frame.h"
#include "base/win_handles.h"
#include "service_mgr_server.h"

namespace zel {
namespace {

constexpr int kRepetitions = 15;
constexpr int kKeptExchanges = 300;
constexpr int kNewConnections = 60;
const char kPath[] = "/ZelServiceMgr/IsProductExist";
const char kJson[] = R"({"root":{"request":{"param_1":"zelsansp","param_count":"1"}}})";

std::wstring BenchPipeName() { return L"zelbench-svcmgr-" + std::to_wstring(GetCurrentProcessId()); }
std::wstring PipePath() { return L"\\\\.\\pipe\\" + BenchPipeName(); }

bool WriteAllBytes(HANDLE pipe, const char* data, DWORD size) {
    DWORD done = 0;
    for (; size > 0; data += done, size -= done) {
        if (!WriteFile(pipe, data, size, &done, nullptr) || done == 0) return false;
    }
    return true;
}

bool ReadAllBytes(HANDLE pipe, char* data, DWORD size) {
    DWORD done = 0;
    for (; size > 0; data += done, size -= done) {
        if (!ReadFile(pipe, data, size, &done, nullptr) || done == 0) return false;
    }
    return true;
}

// One bare exchange of the request frame and its answer on an open handle.
bool BareExchange(HANDLE pipe, const std::string& request, std::string& answer) {
    unsigned char header[kPipeFrameHeaderBytes];
    if (!WriteAllBytes(pipe, request.data(), static_cast<DWORD>(request.size())) ||
        !ReadAllBytes(pipe, reinterpret_cast<char*>(header), kPipeFrameHeaderBytes)) {
        return false;
    }
    const DWORD length = DecodePipeFrameLength(header);
    answer.resize(length);
    return length > 0 && ReadAllBytes(pipe, &answer[0], length);
}

UniqueFileHandle OpenPipe(const std::wstring& pipe) {
    return UniqueFileHandle(
        CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, kPipeOpenFlags, nullptr));
}

// What a run of exchanges took: answers the wall seconds of its median exchange (on a
// loaded machine some wait long for a thread to be scheduled).
template <class Exchange>
double TimedExchanges(int count, Exchange&& exchange) {
    std::vector<double> walls;
    for (int i = 0; i < count; ++i) {
        const double start = bench::Now();
        if (!exchange()) return -1;
        walls.push_back(bench::Now() - start);
    }
    return bench::Median(walls);
}

void BM_TransactAgainstBareExchange(benchmark::State& state) {
    ServiceMgrServer server(L"ZelServiceMgr", BenchPipeName());
    if (server.Start() != ERROR_SUCCESS) return state.SkipWithError("no server");
    const std::wstring pipe = PipePath();
    const std::string request = BuildPipeFrame(std::string(kPath) + kPipeJsonSeparator + kJson);
    UniqueFileHandle held = OpenPipe(pipe);
    ZelPipeChannel keptChannel;
    if (!held) return state.SkipWithError("cannot open the pipe");
    std::string answer;

    enum { kBareKept, kTransactKept, kBareNew, kTransactNew, kRuns };
    const auto seconds = bench::Interleave(
        state,
        {[&] {
             return TimedExchanges(kKeptExchanges,
                                   [&] { return BareExchange(held.get(), request, answer); });
         },
         [&] {
             return TimedExchanges(kKeptExchanges, [&] {
                 return keptChannel.Transact(pipe.c_str(), kPath, kJson, sizeof(kJson) - 1, &answer) == 0;
             });
         },
         [&] {
             return TimedExchanges(kNewConnections, [&] {
                 if (!WaitNamedPipeW(pipe.c_str(), NMPWAIT_USE_DEFAULT_WAIT)) return false;
                 const UniqueFileHandle fresh = OpenPipe(pipe);
                 return fresh && BareExchange(fresh.get(), request, answer);
             });
         },
         [&] {
             return TimedExchanges(kNewConnections, [&] {
                 ZelPipeChannel fresh;
                 return fresh.Transact(pipe.c_str(), kPath, kJson, sizeof(kJson) - 1, &answer) == 0;
             });
         }});
    if (seconds.empty()) return;
    const char* names[kRuns] = {"bare_kept", "transact_kept", "bare_new", "transact_new"};
    for (int run = 0; run < kRuns; ++run) {
        state.counters[std::string(names[run]) + "_us"] = 1e6 * bench::Median(seconds[run]);
    }
    const auto ratio = [&](int subject, int floor) {
        return bench::Ratio(bench::RatioKind::kCost, seconds[subject], 1, seconds[floor], 1);
    };
    bench::ReportRatio(state, "kept_ratio", ratio(kTransactKept, kBareKept));
    bench::ReportRatio(state, "new_ratio", ratio(kTransactNew, kBareNew));
    const bench::Goal goal{bench::Goal::kAtMost, 1.2};
    bench::ReportVerdicts(state, {{"kept_ratio", ratio(kTransactKept, kBareKept), goal},
                                  {"new_ratio", ratio(kTransactNew, kBareNew), goal}},
                          seconds[kTransactKept].size());
}
BENCHMARK(BM_TransactAgainstBareExchange)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
