// The stand-in host's delivery of requests: a request holds its dispatcher until it has
// returned, and stopping delivery waits for the requests being delivered (the host then
// releases the providers they were calling), while refusing new ones at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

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

class ThrowingDispatcher final : public IZelRequestDispatch {
public:
    HRESULT STDMETHODCALLTYPE Dispatch(const char*, const char*, ResponseSink*, RequestContext*) override {
        throw std::runtime_error("a dispatcher that fails");
    }
};

DWORD WINAPI RunStop(void* entry) { return static_cast<DWORD>(reinterpret_cast<StartStopFn>(entry)()); }

// A dispatcher that throws still ends its delivery: the stop that follows returns.
TEST(ZelBaseDeliveryTest, AThrowingDispatcherEndsItsDelivery) {
#if !defined(_WIN64)
    // The 32-bit runtime unwinds each module with its own tables: an exception cannot
    // leave the test executable for the library's frames there.
    GTEST_SKIP() << "an exception cannot cross modules on the 32-bit runtime";
#endif
    RuntimeDll base(BesideTestExecutable(ZEL_ZELBASE_FULL));
    ASSERT_TRUE(base.Loaded());
    const auto deliver = base.Entry<ZelHostDispatchRequestFn>("zelhost_dispatch_request");
    ThrowingDispatcher dispatcher;
    ASSERT_EQ(base.Entry<RegisterFn>("zel_base_register_sp_dispatch")(L"Throws", &dispatcher), 0);
    ASSERT_EQ(base.Entry<StartStopFn>("zel_base_start")(), 0);
    EXPECT_EQ(deliver("/Throws/Call", "{}", nullptr, nullptr), E_FAIL);

    // On a thread of its own, so that a stop that never returns fails the test instead of
    // holding it (the thread is left to the process's end then).
    const auto stopDelivery = base.Entry<StartStopFn>("zel_base_stop");
    UniqueHandle stop(CreateThread(nullptr, 0, &RunStop, reinterpret_cast<void*>(stopDelivery), 0, nullptr));
    ASSERT_TRUE(stop);
    ASSERT_EQ(WaitForSingleObject(stop.get(), 60000), WAIT_OBJECT_0) << "the stop still waits for a delivery that has ended";
    DWORD stopped = 1;
    EXPECT_TRUE(GetExitCodeThread(stop.get(), &stopped));
    EXPECT_EQ(stopped, 0u);
    base.Entry<RegisterFn>("zel_base_unregister_sp_dispatch")(L"Throws", &dispatcher);
}

}  // namespace
}  // namespace zel
