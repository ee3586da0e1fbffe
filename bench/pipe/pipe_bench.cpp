// Service-manager exchanges through ZelPipeChannel::Transact against the in-process
// stand-in manager, each judged against the bare floor of the same pipe work, so that the
// ratio is what the transport's own protocol costs:
//   - on a kept connection (the channel's usual case): against the same request bytes
//     written and the same answer read with bare WriteFile/ReadFile on one held handle;
//   - on a new connection every exchange: against the bare wait for a pipe instance,
//     CreateFileW, the same exchange and CloseHandle.
// The four runs are interleaved within each repetition.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

#include "bench_support/interleaved_ratio.h"
#include "ipc/pipe_channel.h"
#include "ipc/pipe_frame.h"
#include "base/win_handles.h"
#include "service_mgr_server.h"

namespace zel {
namespace {

constexpr int kRepetitions = 7;
constexpr int kKeptExchanges = 1000;
constexpr int kNewConnections = 200;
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

template <class Exchange>
double TimedExchanges(int count, Exchange&& exchange) {
    bool ok = true;
    const double seconds = bench::Seconds([&] {
        for (int i = 0; i < count && ok; ++i) ok = exchange();
    });
    return ok ? seconds : -1;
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

    const auto seconds = bench::Interleave(
        state,
        {[&] { return TimedExchanges(kKeptExchanges, [&] { return BareExchange(held.get(), request, answer); }); },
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
    state.counters["bare_kept_us"] = 1e6 * bench::Median(seconds[0]) / kKeptExchanges;
    state.counters["transact_kept_us"] = 1e6 * bench::Median(seconds[1]) / kKeptExchanges;
    state.counters["bare_new_us"] = 1e6 * bench::Median(seconds[2]) / kNewConnections;
    state.counters["transact_new_us"] = 1e6 * bench::Median(seconds[3]) / kNewConnections;
    bench::ReportRatio(state, "kept_ratio",
                       bench::Ratio(bench::RatioKind::kCost, seconds[1], kKeptExchanges, seconds[0], kKeptExchanges));
    bench::ReportRatio(state, "new_ratio",
                       bench::Ratio(bench::RatioKind::kCost, seconds[3], kNewConnections, seconds[2], kNewConnections));
}
BENCHMARK(BM_TransactAgainstBareExchange)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
