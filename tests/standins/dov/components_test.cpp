// The engine's configuration, its trusted lists and the filters a scan honours.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "dov_classes.h"
#include "engine_fixture.h"

namespace zel::test {
namespace {

class ComponentsTest : public EngineTest {
protected:
    // Scope ~0u reads the unscoped value through GetValue; any other scope goes through
    // GetScopedValue. A failed call, or a null result, comes back as the HRESULT in angle
    // brackets. For example, a missing key reads as "<" followed by kNotFound and ">", so errors
    // compare as text. The returned buffer is freed with CoTaskMemFree on every path.
    std::wstring Get(DWORD scope, const wchar_t* key) {
        wchar_t* value = nullptr;
        const HRESULT hr = scope == ~0u ? engine_.Config()->GetValue(key, &value)
                                        : engine_.Config()->GetScopedValue(scope, key, &value);
        std::wstring text = SUCCEEDED(hr) && value != nullptr ? value : L"<" + std::to_wstring(hr) + L">";
        CoTaskMemFree(value);
        return text;
    }
    // A failed creation records a non-fatal failure and returns the still-empty reference, so the
    // caller's next call on it is where the test stops.
    ComRef<Dov::IDovItemList> NewList(const CLSID& clsid, const IID& iid) {
        ComRef<Dov::IDovItemList> list;
        EXPECT_EQ(engine_.CreateObject(clsid, iid, reinterpret_cast<void**>(list.put())), S_OK);
        return list;
    }
    // Walks GetFirst and then GetNext until the text pointer comes back null, copying each text
    // before the next call; an empty list gives an empty vector.
    static std::vector<std::wstring> Items(Dov::IDovItemList* list) {
        std::vector<std::wstring> items;
        const wchar_t* text = nullptr;
        EXPECT_EQ(list->GetFirst(&text), S_OK);
        while (text != nullptr) {
            items.push_back(text);
            EXPECT_EQ(list->GetNext(&text), S_OK);
        }
        return items;
    }
};

// Scopes 0 and 2 and the unscoped value are separate entries under one key. Scope 1 was never set
// and reads as not found, so a scope falls back neither to another scope nor to the unscoped
// value.
TEST_F(ComponentsTest, ConfigurationKeepsValuesPerScope) {
    Dov::IDovConfig* config = engine_.Config();
    ASSERT_EQ(config->SetScopedValue(0, L"k", L"zero", 1), S_OK);
    ASSERT_EQ(config->SetScopedValue(2, L"k", L"two", 1), S_OK);
    ASSERT_EQ(config->SetValue(L"k", L"plain", 1), S_OK);
    EXPECT_EQ(Get(0, L"k"), L"zero");
    EXPECT_EQ(Get(2, L"k"), L"two");
    EXPECT_EQ(Get(~0u, L"k"), L"plain");
    EXPECT_EQ(Get(1, L"k"), L"<" + std::to_wstring(Dov::kNotFound) + L">");
    // Seeded with a non-null value so the test proves that GetValue clears the out-parameter when
    // the key is missing.
    wchar_t* value = reinterpret_cast<wchar_t*>(1);
    EXPECT_EQ(config->GetValue(L"missing", &value), Dov::kNotFound);
    EXPECT_EQ(value, nullptr);
    // An empty key is rejected as an invalid argument, while a null key is rejected as a bad
    // pointer.
    EXPECT_EQ(config->SetValue(L"", L"x", 1), E_INVALIDARG);
    EXPECT_EQ(config->SetValue(nullptr, L"x", 1), E_POINTER);
    // Texts outside ASCII come back as they went in.
    ASSERT_EQ(config->SetValue(L"dov.test.text", L"\x626B\x63CF \"q\"\n", 1), S_OK);
    EXPECT_EQ(Get(~0u, L"dov.test.text"), L"\x626B\x63CF \"q\"\n");
}

// The last argument 1 stores the value and 0 keeps it in memory only. A second platform object
// sees the stored value but not the memory one.
TEST_F(ComponentsTest, StoredValuesOutliveThePlatformAndMemoryValuesDoNot) {
    ASSERT_EQ(engine_.Config()->SetValue(L"stored", L"1", 1), S_OK);
    ASSERT_EQ(engine_.Config()->SetValue(L"memory", L"2", 0), S_OK);
    // The memory value is readable through the first platform before the second one exists.
    EXPECT_EQ(Get(~0u, L"memory"), L"2");

    ComRef<Dov::IDovPlatform> second;
    ASSERT_EQ(engine_.CreateObject(dov_classes::kPlatform, Dov::IID_IDovPlatform, reinterpret_cast<void**>(second.put())),
              S_OK);
    ComRef<Dov::IDovConfig> config;
    ASSERT_EQ(second->GetComponent(Dov::IID_IDovConfig, reinterpret_cast<void**>(config.put())), S_OK);
    wchar_t* value = nullptr;
    ASSERT_EQ(config->GetValue(L"stored", &value), S_OK);
    EXPECT_STREQ(value, L"1");
    CoTaskMemFree(value);
    EXPECT_EQ(config->GetValue(L"memory", &value), Dov::kNotFound);
}

TEST_F(ComponentsTest, InitWritesTheVersionKeys) {
    // Each version key must be non-empty and made only of digits: find_first_not_of returns npos
    // only when every character is a digit. The key name is added to a failure message.
    for (const wchar_t* key : {Dov::kKeyEngineVersion, Dov::kKeyAllSignVersion, Dov::kKeyFileMonitorSignVersion}) {
        const std::wstring value = Get(~0u, key);
        EXPECT_FALSE(value.empty());
        EXPECT_EQ(value.find_first_not_of(L"0123456789"), std::wstring::npos) << key;
    }
}

// Four threads each write 20 distinct keys in scope 1, 80 in all, and ignore the results. The
// reads after every join are the real check: each key must read back its own name.
TEST_F(ComponentsTest, ConcurrentWritersLoseNothing) {
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([this, w] {
            for (int i = 0; i < 20; ++i) {
                const std::wstring key = L"w" + std::to_wstring(w) + L"." + std::to_wstring(i);
                engine_.Config()->SetScopedValue(1, key.c_str(), key.c_str(), 1);
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 20; ++i) {
            const std::wstring key = L"w" + std::to_wstring(w) + L"." + std::to_wstring(i);
            EXPECT_EQ(Get(1, key.c_str()), key);
        }
    }
}

// Items keep the order and spelling they were added in, case and "*." included. A text with a line
// break, or an empty text, is refused.
TEST_F(ComponentsTest, TrustedListsAreStoredWholeAndEnumeratedInOrder) {
    ComRef<Dov::IDovItemList> extensions = NewList(dov_classes::kExtendFilter, Dov::IID_IDovExtendFilter);
    ASSERT_EQ(extensions->Add(L"log"), S_OK);
    ASSERT_EQ(extensions->Add(L"*.TMP"), S_OK);
    EXPECT_EQ(extensions->Add(L"two\nlines"), E_INVALIDARG);
    EXPECT_EQ(extensions->Add(L""), E_INVALIDARG);
    ASSERT_EQ(extensions->Save(), S_OK);

    // A new object sees what was saved; the other list is separate.
    ComRef<Dov::IDovItemList> again = NewList(dov_classes::kExtendFilter, Dov::IID_IDovExtendFilter);
    EXPECT_TRUE(Items(again.get()).empty());  // nothing until Load
    ASSERT_EQ(again->Load(), S_OK);
    EXPECT_EQ(Items(again.get()), (std::vector<std::wstring>{L"log", L"*.TMP"}));
    // Created by ProgID through the platform rather than by class ID; it loads empty because only
    // the extension list was saved.
    ComRef<Dov::IDovItemList> paths;
    ASSERT_EQ(engine_.Platform()->CreateObject(Dov::kPathNameFilterProgId, Dov::IID_IDovPathNameFilter,
                                               reinterpret_cast<void**>(paths.put())),
              S_OK);
    ASSERT_EQ(paths->Load(), S_OK);
    EXPECT_TRUE(Items(paths.get()).empty());

    // Clearing and saving through one object, then loading through the other, shows that Save
    // replaces the stored list as a whole.
    ASSERT_EQ(again->ClearAll(), S_OK);
    ASSERT_EQ(again->Save(), S_OK);
    ASSERT_EQ(extensions->Load(), S_OK);
    EXPECT_TRUE(Items(extensions.get()).empty());

    void* unknown = nullptr;
    // A ProgID that names no object must fail with exactly this HRESULT.
    EXPECT_EQ(engine_.Platform()->CreateObject("Dov.Nothing.1", IID_IUnknown, &unknown), static_cast<HRESULT>(0x80040154));
}

// The values become stored configuration before the scan. The extensions and paths are saved into
// the two trusted lists, and scanned holds the names expected to reach an End event.
struct FilterCase {
    const char* label;
    std::vector<std::pair<const wchar_t*, const wchar_t*>> values;  // configuration
    std::vector<std::wstring> extensions;
    std::vector<std::wstring> paths;  // relative to the scan folder
    std::set<std::wstring> scanned;   // relative names
};
// Makes gtest print only the label when it shows a case.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.label; }

class FilterTest : public ComponentsTest, public ::testing::WithParamInterface<FilterCase> {};

// Every case writes the same six files, including a 5-byte small.txt and a 2048-byte large.txt.
// Both lists are saved even when empty, so no items carry over from an earlier case. Path items
// are made absolute through tree_.Path.
TEST_P(FilterTest, TheScanLeavesOutWhatTheFiltersName) {
    const FilterCase& c = GetParam();
    tree_.Write(L"scan\\small.txt", "12345");
    tree_.Write(L"scan\\large.txt", std::string(2048, 'x'));
    tree_.Write(L"scan\\app.EXE", "MZ");
    tree_.Write(L"scan\\trace.Log", "log");
    tree_.Write(L"scan\\skip\\inner.exe", "MZ");
    tree_.Write(L"scan\\skipped.exe", "MZ");
    for (const auto& [key, value] : c.values) ASSERT_EQ(engine_.Config()->SetValue(key, value, 1), S_OK);
    ComRef<Dov::IDovItemList> extensions = NewList(dov_classes::kExtendFilter, Dov::IID_IDovExtendFilter);
    for (const std::wstring& item : c.extensions) ASSERT_EQ(extensions->Add(item.c_str()), S_OK);
    ASSERT_EQ(extensions->Save(), S_OK);
    ComRef<Dov::IDovItemList> paths = NewList(dov_classes::kPathNameFilter, Dov::IID_IDovPathNameFilter);
    for (const std::wstring& item : c.paths) ASSERT_EQ(paths->Add(tree_.Path(L"scan\\" + item).c_str()), S_OK);
    ASSERT_EQ(paths->Save(), S_OK);

    std::set<std::wstring> scanned;
    const std::wstring prefix = tree_.Path(L"scan\\");
    // Strips the scan-folder prefix from each End event's name, so the full path of
    // scan\skip\inner.exe becomes skip\inner.exe.
    for (const RecordedEvent& e : OfType(Scan(tree_.Path(L"scan")), EventType::End)) scanned.insert(e.name.substr(prefix.size()));
    EXPECT_EQ(scanned, c.scanned);
}

const std::set<std::wstring> kEverything = {L"small.txt", L"large.txt", L"app.EXE", L"trace.Log", L"skip\\inner.exe",
                                            L"skipped.exe"};
// NoFilter fills both lists but sets no option flag, so everything is scanned. A limit of 1024
// skips large.txt at 2048 bytes, and a limit of 0 skips nothing. "*.LOG" matches trace.Log and
// ".txt" matches both text files. "yes" does not read as 1, so the path filter stays off. Each
// label becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterTest,
    ::testing::Values(
        FilterCase{"NoFilter", {}, {L"log"}, {L"skip"}, kEverything},
        FilterCase{"SizeFilterSkipsLargerFiles",
                   {{Dov::kOptionSizeFilter, L"1"}, {Dov::kOptionSkipFileSize, L"1024"}},
                   {},
                   {},
                   {L"small.txt", L"app.EXE", L"trace.Log", L"skip\\inner.exe", L"skipped.exe"}},
        FilterCase{"SizeFilterOfZeroHasNoLimit",
                   {{Dov::kOptionSizeFilter, L"1"}, {Dov::kOptionSkipFileSize, L"0"}}, {}, {}, kEverything},
        FilterCase{"ExtensionFilterIgnoresCaseAndDots",
                   {{Dov::kOptionExtensionFilter, L"1"}},
                   {L"*.LOG", L".txt"},
                   {},
                   {L"app.EXE", L"skip\\inner.exe", L"skipped.exe"}},
        FilterCase{"PathFilterLeavesOutFoldersAndFiles",
                   {{Dov::kOptionPathFilter, L"1"}},
                   {},
                   {L"skip", L"skipped.exe"},
                   {L"small.txt", L"large.txt", L"app.EXE", L"trace.Log"}},
        FilterCase{"FlagMustReadAsOne", {{Dov::kOptionPathFilter, L"yes"}}, {}, {L"skip"}, kEverything},
        FilterCase{"ProgramsAndDocumentsOnly",
                   {{Dov::kOptionOnlyProgramsAndDocuments, L"1"}},
                   {},
                   {},
                   {L"app.EXE", L"skip\\inner.exe", L"skipped.exe"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.label); });

TEST_F(ComponentsTest, TaskOptionsWinOverManagerOptionsWhichWinOverTheConfiguration) {
    tree_.Write(L"scan\\a.log", "1");
    ASSERT_EQ(engine_.Config()->SetValue(Dov::kOptionExtensionFilter, L"0", 1), S_OK);
    ComRef<Dov::IDovItemList> extensions = NewList(dov_classes::kExtendFilter, Dov::IID_IDovExtendFilter);
    ASSERT_EQ(extensions->Add(L"log"), S_OK);
    ASSERT_EQ(extensions->Save(), S_OK);
    ASSERT_EQ(engine_.Tasks()->SetOption(Dov::kOptionExtensionFilter, L"1"), S_OK);
    EXPECT_TRUE(OfType(Scan(tree_.Path(L"scan")), EventType::End).empty());

    Dov::DovTask* task = NewTask();
    ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionExtensionFilter, L"0"), S_OK);
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
    RunToEnd(task);
    EXPECT_EQ(OfType(recorder_->Events(), EventType::End).size(), 1u);
}

// All twenty files are .txt and already listed, so only switching on the filter option removes
// them.
TEST_F(ComponentsTest, ARunningTaskNoticesAChangedFilter) {
    for (int i = 0; i < 20; ++i) tree_.Write(L"scan\\f" + std::to_wstring(1000 + i) + L".txt", "data");
    ComRef<Dov::IDovItemList> extensions = NewList(dov_classes::kExtendFilter, Dov::IID_IDovExtendFilter);
    ASSERT_EQ(extensions->Add(L"txt"), S_OK);
    ASSERT_EQ(extensions->Save(), S_OK);
    // The filter is switched on while the second file is being scanned.
    int begun = 0;
    // Runs inside the scan on each event. On the second Begin it enables the filter in the
    // configuration and sets kOptionFilterFileUpdated so the running task rereads it.
    recorder_->SetHook([&](const RecordedEvent& event) {
        if (event.type != EventType::Begin || ++begun != 2) return;
        engine_.Config()->SetValue(Dov::kOptionExtensionFilter, L"1", 1);
        engine_.Tasks()->SetOption(Dov::kOptionFilterFileUpdated, L"1");
    });
    const std::vector<RecordedEvent> events = Scan(tree_.Path(L"scan"));
    // The four events are the first file's Begin and End and the second file's Begin and End.
    EXPECT_EQ(events.size(), 4u);  // the second file ends; no other begins
}

}  // namespace
}  // namespace zel::test
