// Every set operation of the engine settings with hostile input: each answers its code
// and leaves the configuration readable by the next query.
#include <gtest/gtest.h>

#include <functional>

#include "scan/engine_settings.h"
#include "scan/full_disk_estimate.h"
#include "base/result_codes.h"
#include "settings_fixture.h"

namespace zel::test {
namespace {

// Builds count distinct texts "x0", "x1", ..., so Many(3) gives {"x0", "x1", "x2"}. Each call
// builds a new array, so a row's input list and its expected list compare equal.
WStringArray Many(size_t count) {
    WStringArray texts;
    for (size_t i = 0; i < count; ++i) texts.push_back(L"x" + std::to_wstring(i));
    return texts;
}

// One hostile case: the filter to set, the code SetGlobalFilter must answer, and the extension and
// path lists a query must read back afterwards.
struct Row {
    const char* name;
    // Called more than once per row, once to set and again for the size check, so it must build
    // the same filter every time.
    std::function<GlobalFilter()> filter;
    HRESULT answer;
    // What the lists read back as after the call (the stored lists start as {"old"}).
    std::function<WStringArray()> extensions;
    std::function<WStringArray()> paths;
};

// Both list filters are enabled and the given lists moved in; every other field keeps
// GlobalFilter's default.
GlobalFilter Lists(WStringArray extensions, WStringArray paths) {
    GlobalFilter filter;
    filter.EnabledFilterFileExt = filter.EnabledFilterFilePath = true;
    filter.FilterFileExtList = std::move(extensions);
    filter.FilterFilePathList = std::move(paths);
    return filter;
}

// 32767 characters in all: "C:\" takes 3 and 'p' fills the rest.
const std::wstring kLongPath = L"C:\\" + std::wstring(32767 - 3, L'p');
const std::wstring kAstral = L"\xD83D\xDE00.emoji";  // U+1F600, outside the basic plane
// The length 4 keeps the NUL and the final 'e' in the string, which a constructor from the bare
// literal would drop.
const std::wstring kEmbeddedNul(L"ex\0e", 4);

// Rows answering 0 read back what was set, an embedded NUL cutting the text there. Rows answering
// kServiceFailed read {"old"} except where the row shows one list already replaced. The low
// surrogate row reads extensions {"exe"} with paths {"old"}, and the line break row reads
// extensions {} with paths {"old"}.
const Row kRows[] = {
    {"empty lists", [] { return Lists({}, {}); }, 0, [] { return WStringArray{}; }, [] { return WStringArray{}; }},
    {"10000 extensions", [] { return Lists(Many(10000), {}); }, 0, [] { return Many(10000); },
     [] { return WStringArray{}; }},
    {"a path of 32767 characters", [] { return Lists({}, {kLongPath}); }, 0, [] { return WStringArray{}; },
     [] { return WStringArray{kLongPath}; }},
    {"outside the basic plane", [] { return Lists({kAstral}, {L"C:\\" + kAstral}); }, 0,
     [] { return WStringArray{kAstral}; }, [] { return WStringArray{L"C:\\" + kAstral}; }},
    {"an embedded NUL ends the text", [] { return Lists({kEmbeddedNul}, {}); }, 0, [] { return WStringArray{L"ex"}; },
     [] { return WStringArray{}; }},
    {"a NUL first leaves an empty text", [] { return Lists({std::wstring(L"\0exe", 4)}, {}); }, kServiceFailed,
     [] { return WStringArray{L"old"}; }, [] { return WStringArray{L"old"}; }},
    {"an empty text", [] { return Lists({L"exe", L""}, {}); }, kServiceFailed, [] { return WStringArray{L"old"}; },
     [] { return WStringArray{L"old"}; }},
    {"a lone high surrogate", [] { return Lists({L"ex\xD800"}, {}); }, kServiceFailed,
     [] { return WStringArray{L"old"}; }, [] { return WStringArray{L"old"}; }},
    {"a lone low surrogate in a path", [] { return Lists({L"exe"}, {L"C:\\\xDC00"}); }, kServiceFailed,
     [] { return WStringArray{L"exe"}; }, [] { return WStringArray{L"old"}; }},
    {"a line break", [] { return Lists({}, {L"C:\\a\r\nC:\\b"}); }, kServiceFailed, [] { return WStringArray{}; },
     [] { return WStringArray{L"old"}; }},
    {"the largest size", [] {
         // Only the size filter is set here, so both stored {"old"} lists must read back
         // unchanged.
         GlobalFilter filter;
         filter.EnabledFilterFileSize = true;
         filter.FilterFileSize = 0xFFFFFFFF;
         return filter;
     }, 0, [] { return WStringArray{L"old"}; }, [] { return WStringArray{L"old"}; }},
};

class SettingsBadInputTest : public SettingsTest {
protected:
    // A new EngineSettings over the fixture's platform and tasks for each call, so no state
    // carries over in a settings object between set and query.
    EngineSettings Settings() const { return EngineSettings(engine_.Platform(), engine_.Tasks()); }
    // After a test's writes, the global filter and the file engine options of types 0, 1 and 2
    // must still query with code 0. after labels any failure.
    void Readable(const char* after) {
        SCOPED_TRACE(after);
        GlobalFilter filter;
        EXPECT_EQ(Settings().QueryGlobalFilter(filter), 0);
        ScanSessionOption option;
        for (unsigned int type : {0u, 1u, 2u}) EXPECT_EQ(Settings().QueryFileEngineOption({type}, option), 0);
    }
};

TEST_F(SettingsBadInputTest, GlobalFilters) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Reseeds both lists to {"old"} so every row starts from the same stored state whatever
        // the previous row left.
        ASSERT_EQ(Settings().SetGlobalFilter(Lists({L"old"}, {L"old"})), 0);
        EXPECT_EQ(Settings().SetGlobalFilter(row.filter()), row.answer);
        GlobalFilter read;
        ASSERT_EQ(Settings().QueryGlobalFilter(read), 0);
        EXPECT_TRUE(read.FilterFileExtList == row.extensions()) << read.FilterFileExtList.size();
        EXPECT_TRUE(read.FilterFilePathList == row.paths()) << read.FilterFilePathList.size();
        // Only the last row enables the size filter, so only it compares the 32-bit size read
        // back.
        if (row.filter().EnabledFilterFileSize) {
            EXPECT_EQ(read.FilterFileSize, row.filter().FilterFileSize);
        }
    }
    Readable("filters");
}

TEST_F(SettingsBadInputTest, FileEngineOptionsOfEveryEngineType) {
    // Types past 0, 1 and 2: the largest signed value, the sign bit alone and all bits set, each
    // of which must be accepted.
    for (unsigned int type : {3u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        ScanSessionOption option;
        option.DeleteOnCleanFail = true;
        EXPECT_EQ(Settings().SetFileEngineOption({type}, option), 0) << type;
        ScanSessionOption read;
        ASSERT_EQ(Settings().QueryFileEngineOption({type}, read), 0);
        EXPECT_TRUE(read.DeleteOnCleanFail);
        // A set for any of these types is expected to show under type 0 as well.
        ASSERT_EQ(Settings().QueryFileEngineOption({0}, read), 0);
        EXPECT_TRUE(read.DeleteOnCleanFail) << "scope 0";
    }
    Readable("options");
}

TEST_F(SettingsBadInputTest, ProgressSettingsTakeAnyNumber) {
    FullDiskState state;
    FullDiskEstimate estimate(engine_.Platform(), state);
    // Values from 1 up to the largest 32-bit unsigned are stored unchanged as both updateDays and
    // sampleSize. Prepare(nullptr) runs after each so the extreme values pass through it.
    for (unsigned long value : {1ul, 0x7FFFFFFFul, 0x80000000ul, 0xFFFFFFFFul}) {
        EXPECT_EQ(estimate.SetProgressOption({value, value}), 0);
        EXPECT_EQ(state.updateDays, value);
        EXPECT_EQ(state.sampleSize, value);
        estimate.Prepare(nullptr);
    }
    EXPECT_EQ(estimate.ReadFullDiskScanTime(), 0);
    Readable("progress");
}

}  // namespace
}  // namespace zel::test
