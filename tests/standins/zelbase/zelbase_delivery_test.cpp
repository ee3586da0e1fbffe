// The stand-in host's delivery of requests: a request holds its dispatcher until it has
// returned, and stopping delivery waits for the requests being delivered (the host then
// releases the providers they were calling), while refusing new ones at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "base/win_handles.h"
#include "ipc/request_dispatch.h"
#include "support/runtime_dll.h"
#include "zelbase_host_api.h"

namespace zel {
namespace {

using StartStopFn = HRESULT(__stdcall*)();
using RegisterFn = HRESULT(__stdcall*)(const wchar_t* name, IZelRequestDispatch* dispatch);

// A dispatcher whose first call waits, once inside, until the test lets it go; later
// calls return at once.
class HeldDispatcher final : public IZelRequestDispatch {
public:
    HRESULT STDMETHODCALLTYPE Dispatch(const char*, const char*, ResponseSink*, RequestContext*) override {
        if (InterlockedIncrement(&calls_) > 1) return 0;
        SetEvent(entered_.get());
        WaitForSingleObject(released_.get(), INFINITE);
        return 0;
    }
    HANDLE Entered() const { return entered_.get(); }
    void Release() { SetEvent(released_.get()); }

private:
    volatile LONG calls_ = 0;
    UniqueHandle entered_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle released_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

TEST(ZelBaseDeliveryTest, StopWaitsForTheRequestsBeingDeliveredAndRefusesNewOnes) {
    RuntimeDll base(BesideTestExecutable(ZEL_ZELBASE_FULL));
    ASSERT_TRUE(base.Loaded());
    const auto deliver = base.Entry<ZelHostDispatchRequestFn>("zelhost_dispatch_request");
    HeldDispatcher dispatcher;
    ASSERT_EQ(base.Entry<RegisterFn>("zel_base_register_sp_dispatch")(L"Held", &dispatcher), 0);
    ASSERT_EQ(base.Entry<StartStopFn>("zel_base_start")(), 0);

    std::future<HRESULT> request =
        std::async(std::launch::async, [&] { return deliver("/Held/Call", "{}", nullptr, nullptr); });
    ASSERT_EQ(WaitForSingleObject(dispatcher.Entered(), 60000), WAIT_OBJECT_0);
    const auto stopDelivery = base.Entry<StartStopFn>("zel_base_stop");
    std::future<HRESULT> stop = std::async(std::launch::async, [stopDelivery] { return stopDelivery(); });
    // Once the stop has closed delivery, a new request is refused while it still waits.
    HRESULT refused = 0;
    for (int tries = 0; tries < 6000 && (refused = deliver("/Held/Call", "{}", nullptr, nullptr)) == 0; ++tries) {
        Sleep(10);
    }
    EXPECT_EQ(refused, zelbase::kDeliveryStopped);
    EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the stop returned while a request was still being delivered";

    dispatcher.Release();
    EXPECT_EQ(request.get(), 0);
    EXPECT_EQ(stop.get(), 0);
    base.Entry<RegisterFn>("zel_base_unregister_sp_dispatch")(L"Held", &dispatcher);
}

}  // namespace
}  // namespace zel
