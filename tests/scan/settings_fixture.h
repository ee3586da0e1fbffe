// A test's own engine for the settings components: dov.dll loaded in-process with a data
// folder of the test, what its configuration stores, and what its task managers were told.
#pragma once

#include <gtest/gtest.h>

#include <objbase.h>

#include <memory>
#include <string>

#include "support/test_name.h"
#include "dov_option_log.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/test_tree.h"

namespace zel::test {

constexpr DWORD kUnscoped = 0xFFFFFFFF;

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() : tree_(CurrentTestName()), engine_(DovPath(), tree_.Folder(L"data")) {}

    void SetUp() override {
        ASSERT_TRUE(engine_.Ready());
        ClearOptionLog();
    }

    static std::wstring DovPath() { return BesideTestExecutable(DOV_DLL_RELATIVE_PATH); }

    // A second platform over the same data folder: it sees only what was stored.
    std::unique_ptr<engine_kit::LoadedEngine> SecondEngine() const {
        return std::make_unique<engine_kit::LoadedEngine>(DovPath(), tree_.Folder(L"data"));
    }

    // The stored text, or "<missing>" / "<code>".
    static std::wstring Stored(Dov::IDovConfig* config, DWORD scope, const wchar_t* key) {
        wchar_t* value = nullptr;
        const HRESULT hr = scope == kUnscoped ? config->GetValue(key, &value) : config->GetScopedValue(scope, key, &value);
        std::wstring text = hr == Dov::kNotFound ? L"<missing>"
                            : SUCCEEDED(hr)      ? std::wstring(value ? value : L"")
                                                 : L"<" + std::to_wstring(hr) + L">";
        CoTaskMemFree(value);
        return text;
    }
    std::wstring Stored(DWORD scope, const wchar_t* key) const { return Stored(engine_.Config(), scope, key); }
    void Store(DWORD scope, const wchar_t* key, const wchar_t* value) const {
        const HRESULT hr = scope == kUnscoped ? engine_.Config()->SetValue(key, value, 1)
                                              : engine_.Config()->SetScopedValue(scope, key, value, 1);
        ASSERT_EQ(hr, S_OK);
    }

    // What "TaskManager" or "LightTaskManager" was told since the last clear.
    std::wstring OptionLog(const char* manager) const {
        const auto read = Export<DovManagerOptionLogFn>(kDovManagerOptionLogExport);
        if (read == nullptr) return L"<no log>";
        std::wstring text(read(manager, nullptr, 0), L'\0');
        read(manager, text.data(), static_cast<DWORD>(text.size()));
        text.pop_back();
        return text;
    }
    void ClearOptionLog() const {
        if (const auto clear = Export<DovClearManagerOptionLogFn>(kDovClearManagerOptionLogExport)) clear();
    }

    template <class Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(engine_.Module(), name)));
    }

    engine_kit::TestTree tree_;
    engine_kit::LoadedEngine engine_;
};

}  // namespace zel::test
