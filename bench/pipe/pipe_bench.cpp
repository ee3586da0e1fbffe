// One service-manager exchange through ZelPipeChannel::Transact against the in-process
// stand-in manager, and as baseline the same request bytes written and the same answer
// read with bare WriteFile/ReadFile on a connection to the same server.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "ipc/pipe_channel.h"
#include "ipc/pipe_frame.h"
#include "service_mgr_server.h"

namespace zel {
namespace {

const char kPath[] = "/ZelServiceMgr/IsProductExist";
const char kJson[] = R"({"root":{"request":{"param_1":"zelsansp","param_count":"1"}}})";

std::wstring BenchPipeName() { return L"zelbench-svcmgr-" + std::to_wstring(GetCurrentProcessId()); }

class RunningManager {
public:
    RunningManager() : server_(L"ZelServiceMgr", BenchPipeName()) { started_ = server_.Start(); }
    bool Started() const { return started_ == ERROR_SUCCESS; }
    static std::wstring PipePath() { return L"\\\\.\\pipe\\" + BenchPipeName(); }

private:
    ServiceMgrServer server_;
    DWORD started_;
};

void BM_TransactRoundTrip(benchmark::State& state) {
    RunningManager manager;
    if (!manager.Started()) return state.SkipWithError("no server");
    const std::wstring pipe = RunningManager::PipePath();
    ZelPipeChannel channel;
    std::string answer;
    for (auto _ : state) {
        if (channel.Transact(pipe.c_str(), kPath, kJson, sizeof(kJson) - 1, &answer) != 0) {
            return state.SkipWithError("exchange failed");
        }
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(BM_TransactRoundTrip);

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

void BM_BareWriteReadPingPong(benchmark::State& state) {
    RunningManager manager;
    if (!manager.Started()) return state.SkipWithError("no server");
    const std::wstring pipe = RunningManager::PipePath();
    UniqueFileHandle handle(CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        kPipeOpenFlags, nullptr));
    if (!handle) return state.SkipWithError("cannot open the pipe");
    const std::string request = BuildPipeFrame(std::string(kPath) + kPipeJsonSeparator + kJson);
    std::string answer(1024, '\0');
    for (auto _ : state) {
        unsigned char header[kPipeFrameHeaderBytes];
        if (!WriteAllBytes(handle.get(), request.data(), static_cast<DWORD>(request.size())) ||
            !ReadAllBytes(handle.get(), reinterpret_cast<char*>(header), kPipeFrameHeaderBytes)) {
            return state.SkipWithError("exchange failed");
        }
        const DWORD length = DecodePipeFrameLength(header);
        if (length > answer.size() || !ReadAllBytes(handle.get(), &answer[0], length)) {
            return state.SkipWithError("exchange failed");
        }
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(BM_BareWriteReadPingPong);

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
