// The provider shut down while clients still call it, as the host does on every update:
// client threads run whole sessions, or create and close sessions as fast as they can,
// through Dispatch while the provider is uninitialised and initialised again, round
// after round. Nothing crashes or hangs, every answer is 0
// or 3, no engine task outlives an Uninitialize (sessions created while it ran included),
// the engine is let go of each time, and at the end nothing of the provider lives on.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "json/utf_buffers.h"
#include "provider_fixture.h"
#include "support/dispatch_fixture.h"

namespace zel::test {
namespace {

constexpr int kClients = 8;  // half of them run whole sessions, half create and close
constexpr int kRounds = 12;
constexpr int kFilesPerFolder = 200;
constexpr size_t kSessionsKeptOpen = 60;  // by each creating client
constexpr DWORD kServingMilliseconds = 200;  // between an Initialize and the next Uninitialize
// Uninitialize stops every task and waits at most 3000 ms for each; far past that it hangs.
constexpr auto kUninitializeLimit = std::chrono::seconds(120);

std::string Compact(const Json::Value& value) {
    std::string text = Json::FastWriter().write(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// One client: sessions, one after another, until told to stop. A whole-session client
// runs each session through (target, start, status, progress, pause, resume, close); a
// creating client creates sessions as fast as it can and keeps the last few open, so that
// a shutdown always has many sessions to close while creations keep arriving. An answer
// of 3 (the provider shutting down or not initialised, or the session gone with it) ends
// the session early; any other failure is a fault.
class Client {
public:
    Client(IZelRequestDispatch* dispatch, std::string folder, bool wholeSessions)
        : dispatch_(dispatch), folder_(std::move(folder)), wholeSessions_(wholeSessions) {}

    void RunUntil(const std::atomic<bool>& stop) {
        while (!stop) OneSession();
    }
    const std::vector<std::string>& Faults() const { return faults_; }
    int SessionsCreated() const { return created_; }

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
            faults_.push_back(std::string(method) + ": dispatch answered " + std::to_string(code));
            return std::string();
        }
        const std::string error = answer["root"]["error"]["error_code"].asString();
        if (error != "0" && error != "3") faults_.push_back(std::string(method) + " answered " + error);
        if (result != nullptr) *result = answer["root"]["result"];
        return error;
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
        if (wholeSessions_) {
            Drive(session);
            Send("CloseScanSession", session);
            return;
        }
        kept_.push_back(session);
        if (kept_.size() <= kSessionsKeptOpen) return;
        Send("CloseScanSession", kept_.front());
        kept_.pop_front();
    }

    void Drive(const Json::Value& session) {
        Json::Value append = session;
        append["param_2"]["TargetId"] = "1";
        append["param_2"]["TargetName"] = folder_;
        append["param_2"]["TargetType"] = std::to_string(kServiceTargetFolder);
        if (Send("AppendScanSessionTarget", append) != "0") return;
        for (const char* method : {"StartScanSession", "QueryScanSessionStatus", "QueryProgressInfo",
                                   "PauseScanSession", "ResumeScanSession"}) {
            if (Send(method, session) != "0") return;
        }
    }

    IZelRequestDispatch* const dispatch_;
    const std::string folder_;
    const bool wholeSessions_;
    std::deque<Json::Value> kept_;  // a creating client's open sessions
    std::vector<std::string> faults_;
    int created_ = 0;
};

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
    std::vector<Client> clients;
    for (int i = 0; i < kClients; ++i) {
        const std::wstring folder = L"client" + std::to_wstring(i);
        for (int f = 0; f < kFilesPerFolder; ++f) tree_.Write(folder + L"\\f" + std::to_wstring(f) + L".txt", "clean");
        clients.emplace_back(provider_, Utf16ToUtf8Buffer(tree_.Folder(folder).c_str()).Text(), i % 2 == 0);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (Client& client : clients) threads.emplace_back([&client, &stop] { client.RunUntil(stop); });

    for (int round = 1; round <= kRounds; ++round) {
        Sleep(kServingMilliseconds);
        UninitializeWithinLimit(round);
        EXPECT_EQ(provider_->Manager().SessionCount(), 0u) << "round " << round;
        EXPECT_EQ(OpenEngineTasks(), 0) << "round " << round << ": every engine task was closed";
        EXPECT_EQ(EngineCanUnload(), S_OK) << "round " << round << ": every engine reference was let go of";
        ASSERT_EQ(provider_->Initialize(), 0) << "round " << round;
    }
    stop = true;
    for (std::thread& thread : threads) thread.join();

    int created = 0;
    for (const Client& client : clients) {
        created += client.SessionsCreated();
        for (const std::string& fault : client.Faults()) ADD_FAILURE() << fault;
    }
    EXPECT_GT(created, 0) << "the clients ran sessions";

    UninitializeWithinLimit(kRounds + 1);
    EXPECT_EQ(OpenEngineTasks(), 0);
    ReleaseAndExpectNothingLives();
}

}  // namespace
}  // namespace zel::test
