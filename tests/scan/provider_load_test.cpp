// Load on the real provider: 8 client threads on Dispatch, each running whole sessions on
// a small tree of its own, create to close. Nothing crashes or hangs, every session finds
// its own threats and is closed, and after Uninitialize and the last Release nothing of
// the provider lives on: the module can be unloaded.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "support/test_name.h"
#include "callback/scan_event_log.h"
#include "support/dispatch_fixture.h"
#include "provider_fixture.h"
#include "dov_test_markers.h"
#include "dov_test_queries.h"
#include "support/engine_kit/engine_registration.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/test_tree.h"
#include "json/utf_buffers.h"
#include "module/class_registry.h"
#include "module/exports.h"
#include "scan/provider_creator.h"
#include "scan/zel_scan_service_provider.h"
#include "wire/method_registrations.h"
#include "scan_access_for_testing.h"

namespace zel::test {
namespace {

// Also the handle count passed to WaitForMultipleObjects below, which accepts at most 64 handles.
constexpr int kClients = 8;
constexpr int kSessionsPerClient = 6;
constexpr int kThreatsPerTree = 2;  // the test file and the archive holding it
// At 5 ms a poll, a session may take up to about 100 seconds (20000 × 5 ms) before it counts as
// unfinished.
constexpr int kStatusPolls = 20000;  // 5 ms apart: far longer than a small tree takes

std::string Utf8(const std::wstring& text) { return Utf16ToUtf8Buffer(text.c_str()).Text(); }

// FastWriter ends its text with a newline; dropping it keeps each request body and each fault
// message on one line.
std::string Compact(const Json::Value& value) {
    std::string text = Json::FastWriter().write(value);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The paths and texts every client sends, made on the test's thread.
struct Requests {
    // Dispatch paths built once on the test's thread and only read by the clients; sessionOptions
    // is sent as param_2 of the option request.
    std::string create, close, append, option, start, status, threats;
    Json::Value sessionOptions;
};

// What one client did; checked on the test's thread.
struct ClientRun {
    // Not owned: every client points at the fixture's provider.
    IZelRequestDispatch* dispatch = nullptr;
    const Requests* requests = nullptr;
    std::string folder;  // UTF-8
    int sessionsClosed = 0;
    std::vector<std::string> faults;

    // One request; the answer's root, or null with a fault noted.
    Json::Value Send(const std::string& path, const Json::Value& params) {
        Json::Value root;
        root["root"]["request"] = params;
        // A request with a second parameter says "2", any other says "1": append and option send
        // "2", create, start, status and close send "1".
        root["root"]["request"]["param_count"] = params.isMember("param_2") ? "2" : "1";
        RecordingSink sink;
        const HRESULT code = dispatch->Dispatch(path.c_str(), Compact(root).c_str(), &sink, nullptr);
        // Exactly one answer through the sink counts as success; otherwise a null value comes
        // back, so the caller's Ok also fails and adds a second fault.
        if (code != 0 || sink.calls != 1) {
            faults.push_back(path + ": dispatch answered " + std::to_string(code));
            return Json::Value();
        }
        Json::Value answer;
        // An unparsable answer still returns answer["root"], which is then null and fails Ok.
        if (!Json::Reader().parse(sink.answer, answer)) faults.push_back(path + ": no JSON answer");
        return answer["root"];
    }
    bool Ok(const std::string& path, const Json::Value& answer) {
        // Only an error_code of the string "0" is success; anything else, null included, is
        // recorded with the whole answer.
        if (answer["error"]["error_code"].asString() == "0") return true;
        faults.push_back(path + " answered " + Compact(answer));
        return false;
    }

    void OneSession() {
        Json::Value block;
        block["param_1"] = Json::Value(Json::objectValue);
        block["param_1"]["Attributes"] = "0";
        block["param_1"]["DesiredAccess"] = "0";
        block["param_1"]["Name"] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
        const Json::Value created = Send(requests->create, block);
        if (!Ok(requests->create, created)) return;
        Json::Value session;
        // The result of create identifies the session, and it is param_1 of every later request.
        session["param_1"] = created["result"];
        Json::Value append = session;
        append["param_2"]["TargetId"] = "1";
        append["param_2"]["TargetName"] = folder;
        append["param_2"]["TargetType"] = std::to_string(kServiceTargetFolder);
        Json::Value option = session;
        option["param_2"] = requests->sessionOptions;
        // Append, option and start run in that order and stop at the first failure, but close is
        // still sent below, so a created session is closed even when a step failed.
        if (Ok(requests->append, Send(requests->append, append)) && Ok(requests->option, Send(requests->option, option)) &&
            Ok(requests->start, Send(requests->start, session))) {
            WaitAndCountThreats(session);
        }
        if (Ok(requests->close, Send(requests->close, session))) ++sessionsClosed;
    }

    void WaitAndCountThreats(const Json::Value& session) {
        bool finished = false;
        for (int i = 0; i < kStatusPolls && !finished; ++i) {
            const Json::Value status = Send(requests->status, session);
            // A failed status query returns to OneSession, which still closes the session.
            if (!Ok(requests->status, status)) return;
            finished = status["result"]["SessionStatus"].asString() == "4";
            if (!finished) Sleep(5);
        }
        if (!finished) {
            faults.push_back("a session did not finish");
            return;
        }
        Json::Value range = session;
        range["param_2"]["StartIndex"] = "0";
        range["param_2"]["TotalCount"] = "100";
        const Json::Value threats = Send(requests->threats, range);
        // A tree holds two threats, sub\eicar.com and x.com inside pack.zip, so any other count of
        // listed threats is a fault; an answer that failed Ok has already been recorded.
        if (Ok(requests->threats, threats) && threats["result"].size() != kThreatsPerTree) {
            faults.push_back("a session listed " + Compact(threats["result"]));
        }
    }

    // The argument points into the runs vector, which is never resized after the threads start, so
    // it stays valid for the thread's life.
    static DWORD WINAPI Run(void* argument) {
        auto* run = static_cast<ClientRun*>(argument);
        for (int i = 0; i < kSessionsPerClient; ++i) run->OneSession();
        return 0;
    }
};

using ProviderLoadTest = RealProviderTest;

TEST_F(ProviderLoadTest, EightClientsRunWholeSessionsAndNothingIsLeftBehind) {
    // Threats are left for the client: nothing is acted on while scanning.
    ClientRun setup;
    setup.dispatch = provider_;
    // ScanArchieve is on so that the threat inside pack.zip counts, and the fix, backup and delete
    // options are off so that threats stay in place.
    const Json::Value options = ParseJson(
        "{\"AutoFixFile\":\"0\",\"BackupFile\":\"0\",\"DeleteOnCleanFail\":\"0\",\"EnableAllDocument\":\"0\","
        "\"ScanArchieve\":\"1\"}");
    Json::Value engineOptions;
    engineOptions["param_1"]["EngineType"] = "0";
    engineOptions["param_2"] = options;
    const std::string setOptions = PathOf(RowOf("SetFileEngineOption"));
    ASSERT_TRUE(setup.Ok(setOptions, setup.Send(setOptions, engineOptions))) << setup.faults.front();

    // Initialised in the order of Requests' fields, with the engine options reused as each
    // session's options.
    const Requests requests{PathOf(RowOf("CreateScanSession")),       PathOf(RowOf("CloseScanSession")),
                            PathOf(RowOf("AppendScanSessionTarget")), PathOf(RowOf("SetScanSessionOption")),
                            PathOf(RowOf("StartScanSession")),        PathOf(RowOf("QueryScanSessionStatus")),
                            PathOf(RowOf("QueryScanSessionFilevirusThreats")), options};
    std::vector<ClientRun> runs(kClients);
    for (int i = 0; i < kClients; ++i) {
        const std::wstring folder = L"client" + std::to_wstring(i);
        tree_.Write(folder + L"\\a.txt", "clean " + std::to_string(i));
        tree_.Write(folder + L"\\sub\\b.txt", "also clean");
        tree_.Write(folder + L"\\sub\\eicar.com", dov_test::AntivirusTestString());
        tree_.Write(folder + L"\\pack.zip", engine_kit::MakeZip({{"m.txt", "clean"}, {"x.com", dov_test::AntivirusTestString()}}));
        runs[i].dispatch = provider_;
        runs[i].requests = &requests;
        runs[i].folder = Utf8(tree_.Folder(folder));
    }
    std::vector<HANDLE> threads;
    for (ClientRun& run : runs) threads.push_back(CreateThread(nullptr, 0, &ClientRun::Run, &run, 0, nullptr));
    // Ten minutes (600000 ms) for all 8 clients × 6 sessions; waiting for all handles returns
    // WAIT_OBJECT_0 only when every thread has ended.
    const DWORD waited = WaitForMultipleObjects(kClients, threads.data(), TRUE, 600000);
    // The handles are closed before the assertion so that they are not kept if it fails.
    for (HANDLE thread : threads) CloseHandle(thread);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << "the clients did not end: a deadlock";

    for (const ClientRun& run : runs) {
        EXPECT_EQ(run.sessionsClosed, kSessionsPerClient);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    }
    // With every session closed by its client, the manager is expected to hold no sessions.
    EXPECT_EQ(SessionCount(ManagerOf(*provider_)), 0u);
    EXPECT_EQ(OpenEngineTasks(), 0) << "every engine task was closed";

    // Uninitialize comes before the last Release, which then must leave nothing of the provider
    // alive.
    EXPECT_EQ(provider_->Uninitialize(), 0);
    ReleaseAndExpectNothingLives();
}

}  // namespace
}  // namespace zel::test
