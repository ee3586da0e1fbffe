// The real provider on the stand-in engine, created through the component runtime
// stand-in as the host creates it, initialised, with an event log of the test's own. The
// test holds the engine's DLL itself, so that its task count can be read whatever the
// runtime does with it.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include "callback/scan_event_log.h"
#include "dov_test_queries.h"
#include "module/class_registry.h"
#include "module/exports.h"
#include "scan/zel_scan_service_provider.h"
#include "support/engine_kit/test_tree.h"
#include "support/provider_on_engine.h"
#include "support/test_name.h"
#include "support/test_paths.h"

namespace zel::test {

class RealProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QorDllCanUnloadNow(), S_OK) << "objects live before the test";
        ASSERT_EQ(EnterEngineInTree(tree_, BesideTestExecutable(QORCOM_DLL_RELATIVE_PATH),
                                    BesideTestExecutable(DOV_DLL_RELATIVE_PATH), runtime_),
                  S_OK);
        engine_.reset(LoadLibraryW(BesideTestExecutable(DOV_DLL_RELATIVE_PATH).c_str()));
        ASSERT_TRUE(engine_);
        provider_ = CreateRealProvider();
        ASSERT_NE(provider_, nullptr);
        ASSERT_EQ(InitializeInTree(*provider_, tree_), 0);
    }
    void TearDown() override {
        if (provider_ == nullptr) return;
        provider_->Uninitialize();
        provider_->Release();
    }

    // The engine's open tasks; -1 when it cannot be asked.
    LONG OpenEngineTasks() {
        const auto count = reinterpret_cast<DovOpenTaskCountFn>(
            reinterpret_cast<void*>(GetProcAddress(engine_.get(), kDovOpenTaskCountExport)));
        return count != nullptr ? count() : -1;
    }

    // After the test's Uninitialize: the provider's last Release leaves nothing alive,
    // and the module can be unloaded.
    void ReleaseAndExpectNothingLives() {
        EXPECT_EQ(QorDllCanUnloadNow(), 1) << "the provider itself still lives";
        provider_->Release();
        provider_ = nullptr;
        EXPECT_EQ(ClassRegistry::Instance().LiveObjects(), 0);
        EXPECT_EQ(QorDllCanUnloadNow(), S_OK);
    }

    engine_kit::TestTree tree_{CurrentTestName()};
    UniqueModule runtime_;
    UniqueModule engine_;
    ZelScanServiceProvider* provider_ = nullptr;
};

}  // namespace zel::test
