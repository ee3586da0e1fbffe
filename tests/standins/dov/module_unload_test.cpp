// dov.dll loaded and unloaded again and again, as the service does with every
// Uninitialize and Initialize: each unload gives back every handle its load and its use
// took.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/test_tree.h"
#include "support/test_name.h"

namespace zel::test {
namespace {

constexpr int kCycles = 10;

constexpr UINT_PTR kHandleValuesLooked = 0x2000;  // far past the values of the few handles the test holds

// The handles of this process, counted one value at a time (Wine answers the process's
// handle count without looking).
int HandlesOfThisProcess() {
    int count = 0;
    for (UINT_PTR value = 4; value < kHandleValuesLooked; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

TEST(EngineModuleTest, LoadingAndUnloadingLeavesNoHandleBehind) {
    engine_kit::TestTree tree(CurrentTestName());
    const std::wstring path = BesideTestExecutable(DOV_DLL_RELATIVE_PATH);
    const struct {
        const char* what;
        bool used;  // the platform created and started, as the service does
    } cases[] = {{"a bare load and unload", false}, {"a load, a started platform and an unload", true}};
    for (const auto& c : cases) {
        // One cycle first: what the process keeps of a first load (the loader's own
        // records) is not the engine's.
        const auto cycle = [&] {
            if (c.used) {
                const engine_kit::LoadedEngine engine(path, tree.Folder(L"data"));
                EXPECT_TRUE(engine.Ready()) << c.what;
            } else {
                const HMODULE module = LoadLibraryW(path.c_str());
                ASSERT_NE(module, nullptr) << c.what;
                FreeLibrary(module);
            }
        };
        cycle();
        ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << c.what << ": the engine stayed loaded";
        const int before = HandlesOfThisProcess();
        for (int i = 0; i < kCycles; ++i) cycle();
        EXPECT_EQ(HandlesOfThisProcess(), before) << c.what << ", " << kCycles << " times";
    }
}

}  // namespace
}  // namespace zel::test
