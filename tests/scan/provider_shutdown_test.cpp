// The provider shut down while clients still call it, as the host does on every update:
// client threads run whole sessions, create sessions as fast as they can, or leave
// processing runs paused, through Dispatch while the provider is uninitialised and
// initialised again, round after round. Nothing crashes or hangs, every answer is 0 or 3,
// no engine task outlives an Uninitialize (sessions created while it ran included), the
// engine is let go of each time, and at the end nothing of the provider lives on.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dov_test_markers.h"
#include "json/utf_buffers.h"
#include "provider_fixture.h"
#include "support/dispatch_fixture.h"
#include "scan_access_for_testing.h"

namespace zel::test {
namespace {

constexpr int kClients = 8;
constexpr int kThreatsPerFolder = 30;  // of a processing client
constexpr int kRounds = 12;
constexpr int kFilesPerFolder = 200;
constexpr size_t kSessionsKeptOpen = 60;  // by each creating client
// Between an Initialize and the next Uninitialize: short rounds, and long ones in which a
// processing client gets as far as its processing run.
constexpr DWORD kShortServingMilliseconds = 200;
constexpr DWORD kLongServingMilliseconds = 1500;
// Uninitialize stops every task and waits at most 3000 ms for each; far past that it hangs.
constexpr auto kUninitializeLimit = std::chrono::seconds(60);

std::string Compact(const Json::Value& value) {
    std::string text = Json::FastWriter().write(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// One client: sessions, one after another, until told to stop.
// - A whole-session client runs each session through (target, start, status, progress,
//   pause, resume, close).
// - A creating client creates sessions as fast as it can and keeps them open (closing the
//   oldest past a bound), forgetting them once a creation answers 3: a shutdown always
//   has many sessions to close while creations keep arriving.
// - A processing client scans a folder of threats to its end, has them processed and
//   pauses the processing run from a second thread, leaving it paused: a shutdown meets
//   a processing run waiting without end for its task. The folder is written anew after
//   each run (processing deletes the threats).
// An answer of 3 (the provider shutting down or not initialised, or the session gone
// with it) ends the session early; any other failure is a fault.
class Client {
public:
    enum class Kind { WholeSessions, Creating, PausedProcessing };

    Client(IZelRequestDispatch* dispatch, Kind kind, std::string folder, std::function<void()> refill)
        : dispatch_(dispatch), kind_(kind), folder_(std::move(folder)), refill_(std::move(refill)) {}

    void RunUntil(const std::atomic<bool>& stop) {
        while (!stop) OneSession();
    }
    std::vector<std::string> Faults() {
        std::lock_guard<std::mutex> hold(faultsLock_);
        return faults_;
    }
    int SessionsCreated() const { return created_; }
    int RunsPaused() const { return runsPaused_; }

private:
    // The answer's error code ("0", "3", ...), or "" with a fault noted.
    std::string Send(const char* method, const Json::Value& params, Json::Value* result = nullptr) {
        Json::Value root;
        root["root"]["request"] = params;
        root["root"]["request"]["param_count"] = params.isMember("param_2") ? "2" : "1";
        RecordingSink sink;
        const std::string path = PathOf(RowOf(method));
        const HRESULT code = dispatch_->Dispatch(path.c_str(), Compact(root).c_str(), &sink, nullptr);
        Json::Value answer;
        if (code != 0 || sink.calls != 1 || !Json::Reader().parse(sink.answer, answer)) {
            Fault(std::string(method) + ": dispatch answered " + std::to_string(code));
            return std::string();
        }
        const std::string error = answer["root"]["error"]["error_code"].asString();
        if (error != "0" && error != "3") Fault(std::string(method) + " answered " + error);
        if (result != nullptr) *result = answer["root"]["result"];
        return error;
    }
    void Fault(const std::string& fault) {
        std::lock_guard<std::mutex> hold(faultsLock_);
        faults_.push_back(fault);
    }

    void OneSession() {
        Json::Value block;
        block["param_1"]["Attributes"] = "0";
        block["param_1"]["DesiredAccess"] = "0";
        block["param_1"]["Name"] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
        Json::Value handle;
        if (Send("CreateScanSession", block, &handle) != "0") {
            kept_.clear();  // the service went away, and its sessions with it
            Sleep(1);
            return;
        }
        ++created_;
        Json::Value session;
        session["param_1"] = handle;
        switch (kind_) {
            case Kind::WholeSessions:
                Drive(session);
                break;
            case Kind::PausedProcessing:
                ProcessWhilePaused(session);
                break;
            case Kind::Creating:
                kept_.push_back(session);
                if (kept_.size() <= kSessionsKeptOpen) return;
                session = kept_.front();
                kept_.pop_front();
                break;
        }
        Send("CloseScanSession", session);
    }

    bool AppendFolderAndStart(const Json::Value& session) {
        Json::Value append = session;
        append["param_2"]["TargetId"] = "1";
        append["param_2"]["TargetName"] = folder_;
        append["param_2"]["TargetType"] = std::to_string(kServiceTargetFolder);
        return Send("AppendScanSessionTarget", append) == "0" && Send("StartScanSession", session) == "0";
    }

    void Drive(const Json::Value& session) {
        if (!AppendFolderAndStart(session)) return;
        for (const char* method : {"QueryScanSessionStatus", "QueryProgressInfo", "PauseScanSession",
                                   "ResumeScanSession"}) {
            if (Send(method, session) != "0") return;
        }
    }

    void ProcessWhilePaused(const Json::Value& session) {
        if (!AppendFolderAndStart(session)) return;
        for (bool finished = false; !finished; Sleep(5)) {
            Json::Value status;
            if (Send("QueryScanSessionStatus", session, &status) != "0") return;
            finished = status["SessionStatus"].asString() == "4";
        }
        Json::Value process = session;
        process["param_2"]["ClearAllThread"] = "1";
        process["param_2"]["ProcessRequest"] = "0";
        std::atomic<bool> processed{false};
        std::thread pauser([&] {
            // Refused until the run has started its task; then the run waits for it.
            for (; !processed; Sleep(1)) {
                if (Send("PauseScanSession", session) == "0") {
                    ++runsPaused_;
                    return;
                }
            }
        });
        Send("ProcessScanSessionResult", process);
        processed = true;
        pauser.join();
        refill_();
    }

    IZelRequestDispatch* const dispatch_;
    const Kind kind_;
    const std::string folder_;
    const std::function<void()> refill_;
    std::deque<Json::Value> kept_;  // a creating client's open sessions
    std::mutex faultsLock_;
    std::vector<std::string> faults_;
    int created_ = 0;
    std::atomic<int> runsPaused_{0};
};

// Of every four clients: one runs whole sessions, two create, one processes and pauses.
constexpr Client::Kind kClientKinds[] = {Client::Kind::WholeSessions, Client::Kind::Creating,
                                         Client::Kind::PausedProcessing, Client::Kind::Creating};

class ProviderShutdownTest : public RealProviderTest {
protected:
    HRESULT EngineCanUnload() {
        using CanUnloadNowFn = HRESULT(__stdcall*)();
        const auto canUnload = reinterpret_cast<CanUnloadNowFn>(
            reinterpret_cast<void*>(GetProcAddress(engine_.get(), "QorDllCanUnloadNow")));
        return canUnload != nullptr ? canUnload() : E_FAIL;
    }

    // Uninitialize on a thread of its own: a hang ends the test process at once with a
    // message, rather than leaving the run to its time-out.
    void UninitializeWithinLimit(int round) {
        std::future<HRESULT> done = std::async(std::launch::async, [this] { return provider_->Uninitialize(); });
        if (done.wait_for(kUninitializeLimit) != std::future_status::ready) {
            std::fprintf(stderr, "Uninitialize of round %d did not return: a hang\n", round);
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        EXPECT_EQ(done.get(), 0);
    }
};

TEST_F(ProviderShutdownTest, ClientsRacingUninitializeMeetNoFreedManagerAndLeaveNoTaskOpen) {
    // Threats are left for the processing clients: nothing is acted on while scanning.
    Json::Value engineOptions;
    engineOptions["param_1"]["EngineType"] = "0";
    engineOptions["param_2"] = ParseJson(
        "{\"AutoFixFile\":\"0\",\"BackupFile\":\"0\",\"DeleteOnCleanFail\":\"0\",\"EnableAllDocument\":\"0\","
        "\"ScanArchieve\":\"1\"}");
    engineOptions["param_count"] = "2";
    Json::Value request;
    request["request"] = engineOptions;
    RecordingSink set;
    ASSERT_EQ(provider_->Dispatch(PathOf(RowOf("SetFileEngineOption")).c_str(), RequestText(request).c_str(), &set,
                                  nullptr),
              0);
    ASSERT_EQ(ParseJson(set.answer)["root"]["error"]["error_code"].asString(), "0");

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        const std::wstring folder = L"client" + std::to_wstring(i);
        const Client::Kind kind = kClientKinds[i % std::size(kClientKinds)];
        std::function<void()> refill;
        if (kind == Client::Kind::PausedProcessing) {
            refill = [this, folder] {
                for (int f = 0; f < kThreatsPerFolder; ++f) {
                    tree_.Write(folder + L"\\t" + std::to_wstring(f) + L".com", dov_test::AntivirusTestString());
                }
            };
            refill();
        } else {
            for (int f = 0; f < kFilesPerFolder; ++f) tree_.Write(folder + L"\\f" + std::to_wstring(f) + L".txt", "clean");
        }
        clients.push_back(std::make_unique<Client>(provider_, kind, Utf16ToUtf8Buffer(tree_.Folder(folder).c_str()).Text(),
                                                   std::move(refill)));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (const auto& client : clients) threads.emplace_back([&client, &stop] { client->RunUntil(stop); });

    for (int round = 1; round <= kRounds; ++round) {
        Sleep(round % 2 == 0 ? kLongServingMilliseconds : kShortServingMilliseconds);
        UninitializeWithinLimit(round);
        EXPECT_EQ(SessionCount(ManagerOf(*provider_)), 0u) << "round " << round;
        EXPECT_EQ(OpenEngineTasks(), 0) << "round " << round << ": every engine task was closed";
        EXPECT_EQ(EngineCanUnload(), S_OK) << "round " << round << ": every engine reference was let go of";
        ASSERT_EQ(provider_->Initialize(), 0) << "round " << round;
    }
    // The last shutdown comes before the clients are told to end: a processing run left
    // paused ends only through it.
    stop = true;
    UninitializeWithinLimit(kRounds + 1);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(OpenEngineTasks(), 0);

    int created = 0;
    int runsPaused = 0;
    for (const auto& client : clients) {
        created += client->SessionsCreated();
        runsPaused += client->RunsPaused();
        for (const std::string& fault : client->Faults()) ADD_FAILURE() << fault;
    }
    EXPECT_GT(created, 0) << "the clients ran sessions";
    EXPECT_GT(runsPaused, 0) << "no processing run was paused: the shutdown never met one";
    std::printf("%d sessions created, %d processing runs paused\n", created, runsPaused);
    ReleaseAndExpectNothingLives();
}

}  // namespace
}  // namespace zel::test
