// Request routing through the method table: exact paths, the thread-local request
// context and the exception boundary of Dispatch.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/zelcomm_config.h"
#include "ipc/ipc_server.h"
#include "ipc/method_table.h"

namespace zel {
namespace {

// Keeps the last answer and counts the calls, so a test can prove that nothing was sent for an
// unmatched path.
struct RecordingSink : ResponseSink {
    HRESULT STDMETHODCALLTYPE Respond(const char* text, uint32_t bytes) override {
        answer.assign(text, bytes);
        ++calls;
        return 0;
    }
    std::string answer;
    int calls = 0;
};

// Both methods succeed without doing anything; the tests only compare this object's address.
struct TestContext : RequestContext {
    HRESULT STDMETHODCALLTYPE Impersonate() override { return 0; }
    HRESULT STDMETHODCALLTYPE RevertToSelf() override { return 0; }
};

// A server with no service interface: only the dispatch sub-object.
class TestServer : public ZelIPCServerT<Loki::NullType> {};

// The handlers are plain function pointers with nowhere to keep state, so they report through
// these globals. SetUp resets both before each case.
RequestContext* contextSeenByHandler = nullptr;
IZelRequestDispatch* dispatchSeenByHandler = nullptr;

// Returns 7, which Dispatch must pass back unchanged. It also records the context and dispatch
// pointer it saw while running.
HRESULT EchoHandler(IZelRequestDispatch* dispatch, const char* request, ResponseSink* sink) {
    contextSeenByHandler = CurrentRequestContext();
    dispatchSeenByHandler = dispatch;
    const std::string answer = std::string("echo:") + request;
    sink->Respond(answer.c_str(), static_cast<uint32_t>(answer.size()));
    return 7;
}
// Records the context before throwing, so a test can check that the context was set during the
// call and cleared after the exception.
HRESULT OutOfMemoryHandler(IZelRequestDispatch*, const char*, ResponseSink*) {
    contextSeenByHandler = CurrentRequestContext();
    throw std::bad_alloc();
}
HRESULT FailingHandler(IZelRequestDispatch*, const char*, ResponseSink*) { throw std::runtime_error("broken"); }

class DispatchTest : public ::testing::Test {
protected:
    // The method table is one instance for the process, so each case sets its handlers again.
    // Setting a path that is already present replaces its handler.
    void SetUp() override {
        ZelIPCMethodTable::Instance().SetHandler(L"/TestService/Echo", &EchoHandler);
        ZelIPCMethodTable::Instance().SetHandler(L"/TestService/OutOfMemory", &OutOfMemoryHandler);
        ZelIPCMethodTable::Instance().SetHandler(L"/TestService/Fails", &FailingHandler);
        contextSeenByHandler = nullptr;
        dispatchSeenByHandler = nullptr;
    }
    TestServer server_;
    RecordingSink sink_;
    TestContext context_;
};

TEST_F(DispatchTest, ARegisteredPathReachesItsHandlerWithTheRequestAndAnswersItsResult) {
    EXPECT_EQ(server_.Dispatch("/TestService/Echo", "{\"x\":1}", &sink_, &context_), 7);
    EXPECT_EQ(sink_.answer, "echo:{\"x\":1}");
    EXPECT_EQ(dispatchSeenByHandler, static_cast<IZelRequestDispatch*>(&server_));
}

// Matching is exact and case sensitive. Letter case, a trailing slash, query text, a missing or
// doubled slash, an empty or null path and a prefix all answer kUnknownRequestPath, set no context
// and send nothing.
TEST_F(DispatchTest, OnlyTheExactPathMatches) {
    const char* paths[] = {"/testservice/echo", "/TestService/Echo/", "/TestService/Echo?x", "TestService/Echo",
                           "/TestService//Echo", "", "/TestService/Ech"};
    for (const char* path : paths) {
        EXPECT_EQ(server_.Dispatch(path, "{}", &sink_, &context_), kUnknownRequestPath) << path;
        EXPECT_EQ(CurrentRequestContext(), nullptr) << path;
    }
    EXPECT_EQ(server_.Dispatch(nullptr, "{}", &sink_, &context_), kUnknownRequestPath);
    EXPECT_EQ(sink_.calls, 0);
}

// The handler is registered under a wide path with 300 'L's and two non-ASCII characters, and
// Dispatch gets the UTF-8 form. Dispatch must convert the whole path, multi-byte sequences
// included, to find the handler; a null context is accepted.
TEST_F(DispatchTest, LongAndNonAsciiPathsAreConvertedWhole) {
    const std::wstring longName = L"/TestService/" + std::wstring(300, L'L') + L"\u00e9\u4e2d";
    ZelIPCMethodTable::Instance().SetHandler(longName.c_str(), &EchoHandler);
    const std::string utf8 = "/TestService/" + std::string(300, 'L') + "\xc3\xa9\xe4\xb8\xad";
    EXPECT_EQ(server_.Dispatch(utf8.c_str(), "r", &sink_, nullptr), 7);
}

// Dispatch sets the thread-local context only around the handler call and resets it to null
// afterwards. A null context from the host reaches the handler as null.
TEST_F(DispatchTest, TheContextIsVisibleOnlyWhileTheHandlerRuns) {
    EXPECT_EQ(CurrentRequestContext(), nullptr);
    server_.Dispatch("/TestService/Echo", "", &sink_, &context_);
    EXPECT_EQ(contextSeenByHandler, &context_);
    EXPECT_EQ(CurrentRequestContext(), nullptr);
    server_.Dispatch("/TestService/Echo", "", &sink_, nullptr);
    EXPECT_EQ(contextSeenByHandler, nullptr) << "the host passed none";
}

// The worker sees &other inside its handler and null afterwards. This thread, which never
// dispatched, still sees null.
TEST_F(DispatchTest, EachThreadSeesItsOwnContext) {
    TestContext other;
    RequestContext* seenOnThread = nullptr;
    RequestContext* seenOutsideOnThread = &other;
    std::thread thread([&] {
        server_.Dispatch("/TestService/Echo", "", &sink_, &other);
        seenOnThread = contextSeenByHandler;
        seenOutsideOnThread = CurrentRequestContext();
    });
    thread.join();
    EXPECT_EQ(seenOnThread, &other);
    EXPECT_EQ(seenOutsideOnThread, nullptr);
    EXPECT_EQ(CurrentRequestContext(), nullptr) << "this thread never dispatched";
}

// Dispatch turns bad_alloc and any other exception into distinct fixed failure codes, and it
// clears the context on that path too.
TEST_F(DispatchTest, AnExceptionFromTheHandlerBecomesACodeAndClearsTheContext) {
    EXPECT_EQ(server_.Dispatch("/TestService/OutOfMemory", "", &sink_, &context_), static_cast<HRESULT>(0x8007000E));
    EXPECT_EQ(contextSeenByHandler, &context_);
    EXPECT_EQ(CurrentRequestContext(), nullptr);
    EXPECT_EQ(server_.Dispatch("/TestService/Fails", "", &sink_, &context_), static_cast<HRESULT>(0x80004005));
    EXPECT_EQ(CurrentRequestContext(), nullptr);
}

TEST(MethodTableTest, ASecondHandlerUnderOnePathReplacesTheFirst) {
    ZelIPCMethodTable::Instance().SetHandler(L"/Replace/Me", &FailingHandler);
    ZelIPCMethodTable::Instance().SetHandler(L"/Replace/Me", &EchoHandler);
    EXPECT_EQ(ZelIPCMethodTable::Instance().FindHandler(L"/Replace/Me"), &EchoHandler);
}

// Each registrar enters its method as "/service/method" under the configured service name, the
// same form RequestPath builds.
TEST(MethodTableTest, RegistrarsEnterTheMethodUnderTheConfiguredServiceNames) {
    RegisterScanServiceMethod scan(L"CreateScanSession", &EchoHandler);
    RegisterScanServiceControlMethod control(L"QueryDovEngineInfo", &FailingHandler);
    const ZelIPCMethodTableImpl& table = ZelIPCMethodTable::Instance();
    EXPECT_EQ(table.FindHandler(RequestPath(GetScanServiceName(), L"CreateScanSession")), &EchoHandler);
    EXPECT_EQ(table.FindHandler(RequestPath(GetScanServiceControlName(), L"QueryDovEngineInfo")), &FailingHandler);
    EXPECT_EQ(RequestPath(L"ZelScanService_Morvath", L"CreateScanSession"), L"/ZelScanService_Morvath/CreateScanSession");
}

}  // namespace
}  // namespace zel
