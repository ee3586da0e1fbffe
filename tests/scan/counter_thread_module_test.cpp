// A file counter's thread keeps the library that holds its code loaded until it has
// ended: it still runs that code after its done mark, when the host may already be
// unloading the library (Uninitialize waits for the mark, then the host lets go).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <future>
#include <string>

#include "base/win_handles.h"
#include "support/engine_kit/test_tree.h"
#include "support/test_name.h"
#include "support/test_paths.h"

namespace zel::test {
namespace {

using StartHeldCounterFn = HRESULT(__stdcall*)(const wchar_t* folder, const wchar_t* release);

constexpr DWORD kThreadEndLimit = 30000;
constexpr auto kFreeLimit = std::chrono::seconds(20);

bool Loaded(const std::wstring& path) { return GetModuleHandleW(path.c_str()) != nullptr; }

TEST(CounterThreadModuleTest, TheThreadHoldsTheLibraryUntilItHasEnded) {
    engine_kit::TestTree tree(CurrentTestName());
    tree.Write(L"folder\\a.txt", "a");
    const std::wstring dll = BesideTestExecutable(ZEL_COUNTER_PROBE_DLL);
    const std::wstring releaseName = L"ZelCounterProbeRelease-" + std::to_wstring(GetCurrentProcessId());
    const UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
    ASSERT_TRUE(release);

    HMODULE library = LoadLibraryW(dll.c_str());
    ASSERT_NE(library, nullptr);
    const auto start = reinterpret_cast<StartHeldCounterFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "ZelProbeStartHeldCounter")));
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(start(tree.Folder(L"folder").c_str(), releaseName.c_str()), S_OK);

    // The test lets go of the library while the counter's thread still runs in it. When
    // the thread holds no reference, the library is unloaded at once, and its unloading
    // waits for the counter's thread, which never ends: that is reported, and the process
    // ended, for the thread would run on in code that is gone.
    std::future<BOOL> freed = std::async(std::launch::async, [library] { return FreeLibrary(library); });
    if (freed.wait_for(kFreeLimit) != std::future_status::ready) {
        std::fprintf(stderr, "the library was unloaded under the counter's running thread\n");
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    EXPECT_TRUE(Loaded(dll)) << "the counter's thread does not hold the library: its code is gone under it";

    // Once the thread has ended, its hold is given back and the library goes.
    SetEvent(release.get());
    DWORD waited = 0;
    for (; Loaded(dll) && waited < kThreadEndLimit; waited += 10) Sleep(10);
    EXPECT_FALSE(Loaded(dll)) << "the counter's thread kept the library after it ended";
}

}  // namespace
}  // namespace zel::test
