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
#include "scan/provider_creator.h"
#include "scan/zel_scan_service_provider.h"
#include "support/engine_kit/engine_registration.h"
#include "support/engine_kit/test_tree.h"
#include "support/test_name.h"
#include "support/test_paths.h"
#include "wire/method_registrations.h"

namespace zel::test {

class RealProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QorDllCanUnloadNow(), S_OK) << "objects live before the test";
        SetEnvironmentVariableW(L"DOV_DATA_DIR", tree_.Folder(L"data").c_str());
        ASSERT_EQ(engine_kit::RegisterEngineWithRuntime(BesideTestExecutable(QORCOM_DLL_RELATIVE_PATH),
                                                        BesideTestExecutable(DOV_DLL_RELATIVE_PATH), runtime_),
                  S_OK);
        engine_.reset(LoadLibraryW(BesideTestExecutable(DOV_DLL_RELATIVE_PATH).c_str()));
        ASSERT_TRUE(engine_);
        RegisterServiceMethods();
        void* object = nullptr;
        ASSERT_EQ(CreateScanServiceProvider(kIID_IZelServiceProvider, &object), 0);
        provider_ = static_cast<ZelScanServiceProvider*>(static_cast<IZelServiceProvider*>(object));
        ASSERT_EQ(provider_->Initialize(), 0);
        ScanEventLog::Instance().Close();
        ASSERT_EQ(ScanEventLog::Instance().OpenFile(tree_.Path(L"events.evl")), 0);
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
