// Announcing and withdrawing the service names of a server with the host base library,
// and the layout of a server built over a type list of two service interfaces.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "host/zel_base_entries.h"
#include "ipc/ipc_server.h"
#include "support/runtime_dll.h"
#include "zelbase_host_api.h"
#include "zelbase_test_controls.h"

namespace zel {

struct IFirstService {
    virtual HRESULT STDMETHODCALLTYPE First() = 0;
};
struct ISecondService {
    virtual HRESULT STDMETHODCALLTYPE Second() = 0;
};
// Gives each test interface the service name the host registers and routes by.
template <>
struct ZelServiceNameOf<IFirstService> {
    static const wchar_t* Get() { return L"FirstService"; }
};
template <>
struct ZelServiceNameOf<ISecondService> {
    static const wchar_t* Get() { return L"SecondService"; }
};

namespace {

using TwoServices = Loki::Typelist<IFirstService, Loki::Typelist<ISecondService, Loki::NullType>>;

class TwoServiceServer : public ZelHttpServerT<TwoServices> {
public:
    // Distinct return values tell the two interface methods apart.
    HRESULT STDMETHODCALLTYPE First() override { return 1; }
    HRESULT STDMETHODCALLTYPE Second() override { return 2; }
};

TEST(ServerStartWithoutHostTest, StartFailsAndStopStillAnswersZero) {
    TwoServiceServer server;
    // This test has no fixture, so Start is expected to fail with kZelBaseEntryMissing. Stop still
    // answers 0.
    EXPECT_EQ(server.Start(), kZelBaseEntryMissing) << "the second name cannot be announced";
    EXPECT_EQ(server.Stop(), 0);
}

struct EchoSink : ResponseSink {
    HRESULT STDMETHODCALLTYPE Respond(const char* text, uint32_t bytes) override {
        // Copies exactly `bytes` characters, so the response needs no terminator.
        answer.assign(text, bytes);
        return 0;
    }
    std::string answer;
};

class ServerStartTest : public ::testing::Test {
protected:
    // Every fixture test stops here if the base library could not be loaded, since each entry
    // lookup would fail.
    void SetUp() override { ASSERT_TRUE(base_.Loaded()); }
    std::wstring Calls() const {
        auto calls = base_.Entry<ZelBaseTestDispatchCallsFn>("zelbase_test_dispatch_calls");
        // The first call, with no buffer, returns the length including the terminator. The second
        // call fills the text, and pop_back drops that terminator.
        std::wstring text(calls(nullptr, 0), L'\0');
        calls(text.data(), static_cast<uint32_t>(text.size()));
        text.pop_back();
        return text;
    }
    void Refuse(const wchar_t* name) const { base_.Entry<ZelBaseTestRefuseServiceFn>("zelbase_test_refuse_service")(name); }
    HRESULT Deliver(const char* path) const {
        // Starts the base before dispatching. The returned code then shows whether a registered
        // server handled the path or the host rejected it.
        base_.Entry<HRESULT(__stdcall*)()>("zel_base_start")();
        EchoSink sink;
        return base_.Entry<ZelHostDispatchRequestFn>("zelhost_dispatch_request")(path, "{}", &sink, nullptr);
    }

    // Declared before server_, so base_ is destroyed after it and the library is still loaded
    // while the server is torn down.
    RuntimeDll base_{BesideTestExecutable(ZEL_ZELBASE_FULL)};
    TwoServiceServer server_;
};

TEST_F(ServerStartTest, InterfacesInListOrderThenTheDispatcherWithNamesInReverseOrder) {
    TwoServiceServer& server = server_;
    const char* base = reinterpret_cast<const char*>(static_cast<IFirstService*>(&server));
    // The first interface sits at offset 0. The second sits one pointer later, and the dispatcher
    // two pointers later.
    EXPECT_EQ(base, reinterpret_cast<const char*>(&server));
    // One table pointer per interface: 4 bytes apart in the 32-bit build, 8 in the 64-bit one.
    const std::ptrdiff_t pointer = sizeof(void*);
    EXPECT_EQ(reinterpret_cast<const char*>(static_cast<ISecondService*>(&server)) - base, pointer);
    EXPECT_EQ(reinterpret_cast<const char*>(static_cast<IZelRequestDispatch*>(&server)) - base, 2 * pointer);
    // The names, as the host sees them withdrawn: both, in reverse order.
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(Calls(), L"unregister SecondService\nunregister FirstService\n");
}

TEST_F(ServerStartTest, StartAnnouncesEveryNameAndStopWithdrawsThem) {
    EXPECT_EQ(server_.Start(), 0);
    // Registration runs from the end of the list, so SecondService is announced first.
    EXPECT_EQ(Calls(), L"register SecondService\nregister FirstService\n");
    // The server's own Dispatch does not know "Anything". That code shows the name did route to
    // it.
    EXPECT_EQ(Deliver("/FirstService/Anything"), kUnknownRequestPath) << "reached the server's Dispatch";
    EXPECT_EQ(server_.Stop(), 0);
    EXPECT_EQ(Calls(), L"register SecondService\nregister FirstService\nunregister SecondService\n"
                       L"unregister FirstService\n");
    // After Stop, the host no longer knows the name.
    EXPECT_EQ(Deliver("/FirstService/Anything"), zelbase::kNoSuchService);
}

TEST_F(ServerStartTest, ARefusedFirstNameIsPassedOver) {
    Refuse(L"SecondService");
    // SecondService is registered first; its refusal is passed over and Start still answers 0.
    EXPECT_EQ(server_.Start(), 0);
    EXPECT_EQ(Calls(), L"register SecondService\nregister FirstService\n");
}

TEST_F(ServerStartTest, ARefusedLaterNameWithdrawsTheEarlierOnesAndAnswersTheRefusal) {
    Refuse(L"FirstService");
    EXPECT_EQ(server_.Start(), zelbase::kRefused);
    // FirstService is registered last. Its refusal withdraws only SecondService, which had
    // succeeded, and Start returns the refusal.
    EXPECT_EQ(Calls(), L"register SecondService\nregister FirstService\nunregister SecondService\n");
    EXPECT_EQ(Deliver("/SecondService/Anything"), zelbase::kNoSuchService);
}

TEST_F(ServerStartTest, StopWithoutStartWithdrawsBothNames) {
    EXPECT_EQ(server_.Stop(), 0);
    // Stop unregisters both names even though Start was never called.
    EXPECT_EQ(Calls(), L"unregister SecondService\nunregister FirstService\n");
}

}  // namespace
}  // namespace zel
