// The real provider through Dispatch: the life cycle and its gate, the road of a session
// on the stand-in engine, and outside input on every path.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "support/test_name.h"
#include "callback/scan_event_log.h"
#include "support/dispatch_fixture.h"
#include "dov_test_markers.h"
#include "support/engine_kit/engine_registration.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/test_tree.h"
#include "host/qorcom_library.h"
#include "json/utf_buffers.h"
#include "module/class_registry.h"
#include "scan/provider_creator.h"
#include "scan/zel_scan_service_provider.h"
#include "support/hostile_texts.h"
#include "support/provider_on_engine.h"
#include "wire/method_registrations.h"
#include "scan_access_for_testing.h"

namespace zel::test {
namespace {

// Names of the six methods that ExpectEveryMethodGated does not expect to answer "3": before
// initialisation they must answer "0" with an empty result or {"NullValue":"0"}.
constexpr const char* kMethodsWithoutEffect[] = {
    "SetScanSessionSignLib",          "SetScanSessionTrustFilePathList", "SetScanSessionTrustFileExtList",
    "SetScanSessionTrustFileTypeList", "QueryScanSessionMalwareThreats", "QueryScanSessionSysrepThreats"};

// A linear, case-sensitive match against the six names. A method that is not listed returns false
// and so falls on the "3" side of the gate check.
bool WithoutEffect(const std::string& method) {
    for (const char* name : kMethodsWithoutEffect) {
        if (method == name) return true;
    }
    return false;
}

// A client context that impersonates the process's own token, as a host impersonates its
// client for the length of a request.
struct SelfImpersonatingClient : RequestContext {
    // The count rises before ImpersonateSelf runs, so a failed impersonation is still counted. The
    // answer is 0 on success and E_FAIL otherwise.
    HRESULT STDMETHODCALLTYPE Impersonate() override {
        ++impersonations;
        return ImpersonateSelf(SecurityImpersonation) ? 0 : E_FAIL;
    }
    // The call is qualified with :: so that it reaches the Win32 function rather than this member.
    HRESULT STDMETHODCALLTYPE RevertToSelf() override {
        ++reverts;
        return ::RevertToSelf() ? 0 : E_FAIL;
    }
    // Tests read these counters after a request to check that each request impersonated once and
    // reverted once.
    LONG impersonations = 0;
    LONG reverts = 0;
};

// Wide paths from the tree are turned into UTF-8 here so they can be compared with the answer's
// JSON strings.
std::string Utf8(const std::wstring& text) { return Utf16ToUtf8Buffer(text.c_str()).Text(); }

// Session creations on several threads released at once, each impersonating its client.
struct CaptureRace {
    ZelScanServiceProvider* provider;
    const std::string* path;
    const std::string* text;
    HANDLE go;

    // Each thread has its own client and sink and waits on the shared manual-reset event, so all
    // threads dispatch at nearly the same moment. After 60000 ms a thread dispatches anyway, and
    // the Dispatch answer becomes its exit code.
    static DWORD WINAPI Run(void* argument) {
        auto* race = static_cast<CaptureRace*>(argument);
        SelfImpersonatingClient client;
        RecordingSink sink;
        WaitForSingleObject(race->go, 60000);
        IZelRequestDispatch* dispatch = race->provider;
        return static_cast<DWORD>(dispatch->Dispatch(race->path->c_str(), race->text->c_str(), &sink, &client));
    }
};

// The constructor creates the provider. The destructor releases it and expects the live-object
// count to be back at the count taken before creation.
class ProviderTest : public ::testing::Test {
protected:
    ProviderTest() {
        provider_ = CreateRealProvider();
        EXPECT_NE(provider_, nullptr);
    }
    ~ProviderTest() override {
        if (provider_ != nullptr) provider_->Release();
        EXPECT_EQ(ClassRegistry::Instance().LiveObjects(), liveAtStart_);
    }

    // The answer's root for the method's request {"param_1":..[,"param_2":..]}.
    Json::Value Call(const std::string& method, const Json::Value& params, RequestContext* client = nullptr) {
        // The params are copied under "request", and "param_count" is set to "2" when "param_2" is
        // present and to "1" otherwise.
        Json::Value base;
        base["request"] = params;
        base["request"]["param_count"] = params.isMember("param_2") ? "2" : "1";
        return CallText(method, RequestText(base), client);
    }
    // Dispatch must return 0 and call the sink exactly once even when the answer carries an error.
    // Protocol errors are read from the answer's "root", not from the return value.
    Json::Value CallText(const std::string& method, const std::string& text, RequestContext* client = nullptr) {
        RecordingSink sink;
        IZelRequestDispatch* dispatch = provider_;
        EXPECT_EQ(dispatch->Dispatch(PathOf(RowOf(method)).c_str(), text.c_str(), &sink, client), 0) << method;
        EXPECT_EQ(sink.calls, 1) << method;
        return ParseJson(sink.answer)["root"];
    }
    // The error code comes back as a JSON string, so tests compare it with "0" or "3", not with
    // numbers.
    static std::string CodeOf(const Json::Value& answer) { return answer["error"]["error_code"].asString(); }

    // Every path with its smallest request: 3, or 0 and an untouched result for the six
    // methods without effect.
    void ExpectEveryMethodGated() {
        for (const ServiceMethodRow& row : ServiceMethodRows()) {
            if (std::string(row.method) == "SetDisableDiskAutoRun") continue;  // never reaches the store here
            const Json::Value answer = CallText(row.method, RequestText(SmallestRequestBase(row)));
            if (WithoutEffect(row.method)) {
                EXPECT_EQ(CodeOf(answer), "0") << row.method;
                const Json::Value& result = answer["result"];
                // A method without effect passes with either no result or the {"NullValue":"0"}
                // result.
                EXPECT_TRUE(result.empty() || result == ParseJson("{\"NullValue\":\"0\"}")) << row.method;
            } else {
                EXPECT_EQ(CodeOf(answer), "3") << row.method;
            }
        }
    }

    // Member initialisers run before the constructor body, so this count is taken before the
    // provider exists and works as the baseline for the destructor's check.
    LONG liveAtStart_ = ClassRegistry::Instance().LiveObjects();
    ZelScanServiceProvider* provider_ = nullptr;
};

TEST_F(ProviderTest, HandsOutOnlyItsLifeCycleAndIUnknown) {
    // The output is seeded with a non-null value so that the test can see the refusal reset it to
    // nullptr.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(provider_->QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // A successful QueryInterface adds a reference, which is dropped a few lines below. The
    // pointer it returns must be the provider's IZelServiceProvider base.
    ASSERT_EQ(provider_->QueryInterface(IID_IUnknown, &object), 0);
    EXPECT_EQ(object, static_cast<IZelServiceProvider*>(provider_));
    provider_->Release();

    // The count is taken here so that a refused creation can be shown to leave it unchanged.
    const LONG live = ClassRegistry::Instance().LiveObjects();
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateScanServiceProvider(IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ClassRegistry::Instance().LiveObjects(), live) << "a refused creation leaves no object";
}

TEST_F(ProviderTest, BeforeInitializeEveryMethodAnswersThreeButTheSixWithoutEffect) { ExpectEveryMethodGated(); }

// A request without a client context keeps no token. The first request with the self-impersonating
// client keeps one, and a later cloud creation with the same client must not replace it.
TEST_F(ProviderTest, ASessionCreationBeforeInitializeStillKeepsTheCallersToken) {
    const Json::Value block = ParseJson(RowOf("CreateScanSession").params);
    Json::Value answer = Call("CreateScanSession", block);
    EXPECT_EQ(CodeOf(answer), "3");
    EXPECT_EQ(KeptCallerToken(*provider_), nullptr) << "a thread without a token of its own keeps none";

    SelfImpersonatingClient client;
    answer = Call("CreateScanSession", block, &client);
    EXPECT_EQ(CodeOf(answer), "3");
    EXPECT_EQ(client.impersonations, 1);
    EXPECT_EQ(client.reverts, 1);
    const HANDLE kept = KeptCallerToken(*provider_);
    ASSERT_NE(kept, nullptr);
    Json::Value cloud;
    cloud["param_1"]["SessionBlock"] = block["param_1"];
    cloud["param_1"]["TargetID"] = "66052";
    Call("CreateCloudScanSession", cloud, &client);
    EXPECT_EQ(KeptCallerToken(*provider_), kept) << "only the first token is kept";
    HANDLE thread = nullptr;
    // OpenThreadToken fails on a thread that has no impersonation token, so its failure shows the
    // revert took place.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &thread)) << "the impersonation ended";
}

TEST_F(ProviderTest, CreationsThatCaptureAtOnceKeepOneToken) {
    const Json::Value block = ParseJson(RowOf("CreateScanSession").params);
    // This builds the same text that Call would build for a one-parameter request, so every thread
    // sends identical bytes.
    const std::string text = [&] {
        Json::Value base;
        base["request"] = block;
        base["request"]["param_count"] = "1";
        return RequestText(base);
    }();
    const std::string path = PathOf(RowOf("CreateScanSession"));
    // The event is manual-reset and starts unsignalled: one SetEvent releases all eight threads
    // and stays set for any thread that arrives late.
    CaptureRace race{provider_, &path, &text, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    const UniqueHandle go(race.go);
    std::vector<UniqueHandle> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back(CreateThread(nullptr, 0, &CaptureRace::Run, &race, 0, nullptr));
    }
    SetEvent(go.get());
    // All threads are joined before the race object and the strings it points to go out of scope.
    // Only one kept token is then expected, whichever thread won.
    for (const UniqueHandle& thread : threads) ASSERT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
    EXPECT_NE(KeptCallerToken(*provider_), nullptr);
}

// The provider initialised on the stand-in engine, with a small tree to scan.
class InitializedProviderTest : public ProviderTest {
protected:
    // The engine is entered in the tree before Initialize, and the provider must report that it is
    // initialised before any test body runs.
    void SetUp() override {
        ASSERT_EQ(EnterEngineInTree(tree_, BesideTestExecutable(QORCOM_DLL_RELATIVE_PATH),
                                    BesideTestExecutable(DOV_DLL_RELATIVE_PATH), runtime_),
                  S_OK);
        ASSERT_EQ(InitializeInTree(*provider_, tree_), 0);
        ASSERT_TRUE(Initialized(*provider_));
    }
    // Uninitialize runs only when the provider is still initialised, because a test may already
    // have uninitialised it. provider_ is then nulled so that the base destructor does not release
    // it a second time.
    void TearDown() override {
        if (Initialized(*provider_)) {
            EXPECT_EQ(provider_->Uninitialize(), 0);
        }
        // The provider's engine references go before the runtime that loaded the engine.
        provider_->Release();
        provider_ = nullptr;
    }

    Json::Value CreateSession() {
        const Json::Value answer = Call("CreateScanSession", ParseJson(RowOf("CreateScanSession").params));
        EXPECT_EQ(CodeOf(answer), "0");
        return answer["result"];
    }
    // These overloads produce exactly the "param_1"/"param_2" shape that Call inspects to pick
    // param_count.
    static Json::Value Params(const Json::Value& first) {
        Json::Value params;
        params["param_1"] = first;
        return params;
    }
    static Json::Value Params(const Json::Value& first, const Json::Value& second) {
        Json::Value params = Params(first);
        params["param_2"] = second;
        return params;
    }
    // A well-formed key and name that this provider never issued; it serves to exercise the
    // unknown-key answers.
    static Json::Value UnknownHandle() {
        return ParseJson("{\"key\":\"FFEEDDCC-BBAA-9988-7766-554433221100\",\"name\":"
                         "\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"}");
    }

    // Polls the status as a client does until the session has finished.
    Json::Value WaitUntilFinished(const Json::Value& handle) {
        // The loop polls at most 6000 times with 10 ms sleeps, about one minute. It stops early on
        // an error code or on status "4", and the final check fails if neither happened.
        Json::Value answer;
        for (int i = 0; i < 6000; ++i) {
            answer = Call("QueryScanSessionStatus", Params(handle));
            if (CodeOf(answer) != "0" || answer["result"]["SessionStatus"].asString() == "4") break;
            Sleep(10);
        }
        EXPECT_EQ(answer["result"]["SessionStatus"].asString(), "4");
        return answer;
    }

    engine_kit::TestTree tree_{CurrentTestName()};
    UniqueModule runtime_;
};

TEST_F(InitializedProviderTest, ASessionRunsFromCreationToCloseThroughTheRequests) {
    // One clean file and one infected file in a subfolder; the threat list must name only the
    // infected one.
    tree_.Write(L"scan\\clean.txt", "nothing here");
    tree_.Write(L"scan\\sub\\eicar.com", dov_test::AntivirusTestString());
    const Json::Value handle = CreateSession();

    Json::Value target;
    target["TargetId"] = "1";
    target["TargetName"] = Utf8(tree_.Folder(L"scan"));
    target["TargetType"] = std::to_string(kServiceTargetFolder);
    EXPECT_EQ(CodeOf(Call("AppendScanSessionTarget", Params(handle, target))), "0");
    EXPECT_EQ(CodeOf(Call("SetScanSessionOption", Params(handle, ParseJson(
        "{\"AutoFixFile\":\"0\",\"BackupFile\":\"0\",\"DeleteOnCleanFail\":\"0\",\"EnableAllDocument\":\"0\","
        "\"ScanArchieve\":\"1\"}")))), "0");
    EXPECT_EQ(CodeOf(Call("StartScanSession", Params(handle))), "0");
    WaitUntilFinished(handle);

    const Json::Value range = ParseJson("{\"StartIndex\":\"0\",\"TotalCount\":\"100\"}");
    const Json::Value threats = Call("QueryScanSessionFilevirusThreats", Params(handle, range));
    EXPECT_EQ(CodeOf(threats), "0");
    ASSERT_EQ(threats["result"].size(), 1u);
    EXPECT_EQ(threats["result"][0]["FileFullPath"].asString(), Utf8(tree_.Path(L"scan\\sub\\eicar.com")));
    EXPECT_EQ(threats["result"][0]["VirusDesciption"].asString(), Utf8(dov_test::kAntivirusTestVirusName));
    EXPECT_EQ(Call("QueryScanSessionFilevirusThreatsEx", Params(handle, range))["result"].size(), 1u);

    EXPECT_EQ(CodeOf(Call("QueryFullDiskScanInfo", Params(handle))), "0");
    EXPECT_EQ(CodeOf(Call("QueryFullDiskScanInfoEx", Params(handle))), "0");
    EXPECT_EQ(CodeOf(Call("QueryProcessResultInfo", Params(handle))), "0");
    EXPECT_EQ(CodeOf(Call("CloseScanSession", Params(handle))), "0");

    // After the close, every listed method must answer "3" both for the closed key and for a key
    // that was never issued.
    for (const char* method : {"CloseScanSession", "StartScanSession", "QueryScanSessionStatus",
                               "QueryFullDiskScanInfo", "QueryFullDiskScanInfoEx", "QueryScanSessionPaths"}) {
        EXPECT_EQ(CodeOf(Call(method, Params(handle))), "3") << "closed key: " << method;
        EXPECT_EQ(CodeOf(Call(method, Params(UnknownHandle()))), "3") << "unknown key: " << method;
    }
    EXPECT_EQ(SessionCount(ManagerOf(*provider_)), 0u);
}

TEST_F(InitializedProviderTest, ControlMethodsAnswerFromTheEngineSettings) {
    const Json::Value none = ParseJson("{\"NullValue\":\"0\"}");
    EXPECT_EQ(CodeOf(Call("QueryDovEngineInfo", Params(none))), "0");
    const Json::Value engine = ParseJson("{\"EngineType\":\"1\"}");
    const Json::Value options = ParseJson(
        "{\"AutoFixFile\":\"1\",\"BackupFile\":\"0\",\"DeleteOnCleanFail\":\"1\",\"EnableAllDocument\":\"0\","
        "\"ScanArchieve\":\"1\"}");
    // The options are written and then read back, and the answer's result must equal the written
    // object member for member.
    EXPECT_EQ(CodeOf(Call("SetFileEngineOption", Params(engine, options))), "0");
    const Json::Value read = Call("QueryFileEngineOption", Params(engine));
    EXPECT_EQ(CodeOf(read), "0");
    EXPECT_EQ(read["result"], options);
}

TEST_F(InitializedProviderTest, AfterUninitializeEveryMethodAnswersThreeAgain) {
    const Json::Value handle = CreateSession();
    EXPECT_EQ(SessionCount(ManagerOf(*provider_)), 1u);
    // Uninitialize must close the session created above, leaving the manager with no sessions.
    EXPECT_EQ(provider_->Uninitialize(), 0);
    EXPECT_EQ(SessionCount(ManagerOf(*provider_)), 0u) << "uninitialise closes every session";
    EXPECT_FALSE(Initialized(*provider_));
    EXPECT_EQ(CodeOf(Call("QueryScanSessionStatus", Params(handle))), "3");
    // Once uninitialised, the provider must answer again exactly as it did before Initialize.
    ExpectEveryMethodGated();
}

TEST_F(InitializedProviderTest, OutsideInputOnEveryPathIsRefusedAndTheNextRequestWorks) {
    const Json::Value handle = CreateSession();
    for (const ServiceMethodRow& row : ServiceMethodRows()) {
        // Every hostile text on every path must yield its own expected code.
        for (const HostileText& hostile : HostileTexts()) {
            EXPECT_EQ(CodeOf(CallText(row.method, hostile.text)), std::to_string(hostile.code))
                << row.method << ": " << hostile.what;
        }
    }
    // The session created before the hostile input must still answer and close normally.
    EXPECT_EQ(CodeOf(Call("QueryScanSessionStatus", Params(handle))), "0");
    EXPECT_EQ(CodeOf(Call("CloseScanSession", Params(handle))), "0");
}

}  // namespace
}  // namespace zel::test
