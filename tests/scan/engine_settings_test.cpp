// The five file-engine options, the auto-clean read and the global filters, against the
// stand-in engine's configuration and task managers.
#include <gtest/gtest.h>

#include <limits>

#include "scan/engine_settings.h"
#include "base/result_codes.h"
#include "settings_fixture.h"

namespace zel::test {
namespace {

// Settings builds a fresh EngineSettings over the fixture engine's platform and task managers on
// every call, so each call sees the state the test has just stored or injected.
class EngineSettingsTest : public SettingsTest {
protected:
    EngineSettings Settings() const { return EngineSettings(engine_.Platform(), engine_.Tasks()); }
};

// The five keys as SetFileEngineOption writes them, each with the value of kPattern.
ScanSessionOption Pattern() {
    // The values are mixed true and false, so a swapped key or a lost value changes the stored
    // text.
    ScanSessionOption option;
    option.AutoFixFile = true;
    option.ScanArchieve = false;
    option.BackupFile = true;
    option.EnableAllDocument = true;
    option.DeleteOnCleanFail = false;
    return option;
}
// Builds the expected option log: one "scope TAB key TAB value" line per key, in the order
// SetFileEngineOption sends them. AutoFixFile true becomes enable_auto_clean_virus 1 and
// ScanArchieve false becomes enable_archive 0.
std::wstring PatternLines(DWORD scope) {
    const std::wstring s = std::to_wstring(scope) + L"\t";
    return s + L"dov.qorpfeng.enable_auto_clean_virus\t1\n" + s + L"dov.qorpfeng.enable_archive\t0\n" + s +
           L"dov.qorpfeng.quarantine_before_clean\t1\n" + s + L"dov.qorpfeng.only_scan_prog_and_doc\t1\n" + s +
           L"dov.qorpfeng.del_file_when_clean_failed\t0\n";
}

TEST_F(EngineSettingsTest, OptionsGoToTheScopeOfTheEngineTypeStoredAndToBothTaskManagers) {
    const struct {
        unsigned int engineType;
        DWORD scope;
    } rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {0xFFFFFFFF, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.engineType);
        ClearOptionLog();
        // All three scopes are preset to "0", so the loop below can show that only the row's scope
        // became "1".
        for (DWORD scope = 0; scope <= 2; ++scope) Store(scope, Dov::kOptionOnlyProgramsAndDocuments, L"0");
        ASSERT_EQ(Settings().SetFileEngineOption({row.engineType}, Pattern()), 0);
        EXPECT_EQ(OptionLog("TaskManager"), PatternLines(row.scope));
        EXPECT_EQ(OptionLog("LightTaskManager"), PatternLines(row.scope));
        // Stored: a second platform reads them back, in that scope only.
        const auto second = SecondEngine();
        ASSERT_TRUE(second->Ready());
        EXPECT_EQ(Stored(second->Config(), row.scope, Dov::kOptionOnlyProgramsAndDocuments), L"1");
        EXPECT_EQ(Stored(second->Config(), row.scope, Dov::kOptionAutoClean), L"1");
        EXPECT_EQ(Stored(second->Config(), row.scope, Dov::kOptionArchive), L"0");
        for (DWORD other = 0; other <= 2; ++other) {
            if (other != row.scope) {
                EXPECT_EQ(Stored(second->Config(), other, Dov::kOptionOnlyProgramsAndDocuments), L"0");
            }
        }
        ScanSessionOption read;
        // A query through the second engine must return all five flags as Pattern set them.
        ASSERT_EQ(EngineSettings(second->Platform(), second->Tasks()).QueryFileEngineOption({row.engineType}, read), 0);
        EXPECT_TRUE(read.AutoFixFile && !read.ScanArchieve && read.BackupFile && read.EnableAllDocument &&
                    !read.DeleteOnCleanFail);
    }
}

TEST_F(EngineSettingsTest, AFreshInstallationReadsItsDefaults) {
    ScanSessionOption option;
    // These three start as true, so the query is seen to clear them to their defaults rather than
    // leave them.
    option.BackupFile = option.EnableAllDocument = option.DeleteOnCleanFail = true;
    ASSERT_EQ(Settings().QueryFileEngineOption({1}, option), 0);
    EXPECT_TRUE(option.ScanArchieve);
    EXPECT_TRUE(option.AutoFixFile);
    EXPECT_FALSE(option.BackupFile || option.EnableAllDocument || option.DeleteOnCleanFail);
    GlobalFilter filter;
    ASSERT_EQ(Settings().QueryGlobalFilter(filter), 0);
    // A fresh installation has every filter off, a size of 0 and empty lists.
    EXPECT_FALSE(filter.EnabledFilterFileSize || filter.EnabledFilterFileExt || filter.EnabledFilterFilePath);
    EXPECT_EQ(filter.FilterFileSize, 0u);
    EXPECT_TRUE(filter.FilterFileExtList.empty() && filter.FilterFilePathList.empty());
}

TEST_F(EngineSettingsTest, AStoredFlagIsSetOnlyWhenItsTextReadsAsOne) {
    const struct {
        const wchar_t* text;
        bool set;
    } rows[] = {{L"1", true},   {L" +1", true},        {L"01x", true},        {L"2", false}, {L"word", false},
                {L"", false},   {L"-1", false},        {L"4294967297", false}, {L"0", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
        // Engine type 2 reads the delete flag from scope 2, while the auto-clean read takes scope
        // 0.
        Store(2, Dov::kOptionDeleteWhenCleanFails, row.text);
        Store(0, Dov::kOptionAutoClean, row.text);
        ScanSessionOption option;
        // The flag starts as the opposite of the expected answer, so a query that skipped the key
        // would fail here.
        option.DeleteOnCleanFail = !row.set;
        ASSERT_EQ(Settings().QueryFileEngineOption({2}, option), 0);
        EXPECT_EQ(option.DeleteOnCleanFail, row.set);
        // 7 is neither 0 nor 1, so the read must overwrite it either way.
        uint32_t autoClean = 7;
        ASSERT_EQ(Settings().ReadAutoCleanSetting(autoClean), 0);
        EXPECT_EQ(autoClean, row.set ? 1u : 0u);
    }
}

TEST_F(EngineSettingsTest, AFailedWriteAnswers3AndKeepsTheWritesBeforeIt) {
    // The light task manager refuses: the first key is stored and told to the task
    // manager, nothing after it.
    ASSERT_EQ(engine_.InjectFailure("LightTaskManager", 14, E_FAIL), S_OK);
    ScanSessionOption option;
    option.AutoFixFile = false;
    option.ScanArchieve = false;
    EXPECT_EQ(Settings().SetFileEngineOption({0}, option), kServiceFailed);
    EXPECT_EQ(Stored(0, Dov::kOptionAutoClean), L"0");
    // The archive key still holds "1", its fresh default, although the option asked for 0, because
    // the write stopped before reaching it.
    EXPECT_EQ(Stored(0, Dov::kOptionArchive), L"1");
    EXPECT_EQ(OptionLog("TaskManager"), L"0\tdov.qorpfeng.enable_auto_clean_virus\t0\n");
}

TEST_F(EngineSettingsTest, UnreadableOrMissingComponentsAnswer3) {
    ScanSessionOption option;
    uint32_t autoClean = 7;
    GlobalFilter filter;
    // With no platform and no task managers, every method answers kServiceFailed and leaves its
    // output alone.
    EngineSettings unstarted(nullptr, nullptr);
    EXPECT_EQ(unstarted.SetFileEngineOption({0}, option), kServiceFailed);
    EXPECT_EQ(unstarted.QueryFileEngineOption({0}, option), kServiceFailed);
    EXPECT_EQ(unstarted.ReadAutoCleanSetting(autoClean), kServiceFailed);
    EXPECT_EQ(unstarted.SetGlobalFilter(filter), kServiceFailed);
    EXPECT_EQ(unstarted.QueryGlobalFilter(filter), kServiceFailed);
    EXPECT_EQ(autoClean, 7u);

    ASSERT_EQ(engine_.InjectFailure("Config", 11, E_FAIL), S_OK);
    EXPECT_EQ(Settings().QueryFileEngineOption({0}, option), kServiceFailed);
    EXPECT_EQ(Settings().ReadAutoCleanSetting(autoClean), kServiceFailed);
    EXPECT_EQ(autoClean, 7u) << "left as it was";
    // A platform failure stops SetGlobalFilter before any task manager hears a change, so the log
    // stays empty.
    ASSERT_EQ(engine_.InjectFailure("Platform", 9, E_FAIL), S_OK);
    EXPECT_EQ(Settings().SetGlobalFilter(filter), kServiceFailed);
    EXPECT_EQ(OptionLog("TaskManager"), L"");
}

// Builds a filter from its six fields; the lists are moved in.
GlobalFilter Filter(bool size, unsigned long kilobytes, bool ext, WStringArray exts, bool path, WStringArray paths) {
    GlobalFilter filter;
    filter.EnabledFilterFileSize = size;
    filter.FilterFileSize = kilobytes;
    filter.EnabledFilterFileExt = ext;
    filter.FilterFileExtList = std::move(exts);
    filter.EnabledFilterFilePath = path;
    filter.FilterFilePathList = std::move(paths);
    return filter;
}

TEST_F(EngineSettingsTest, TheSizeFilterIsStoredInBytesComputedIn64Bits) {
    // 1 << 22 kilobytes times 1024 is 4294967296 bytes, 2^32, which would be 0 in 32-bit
    // arithmetic. The stored text shows the product is taken in 64 bits.
    ASSERT_EQ(Settings().SetGlobalFilter(Filter(true, 1ul << 22, false, {}, false, {})), 0);
    EXPECT_EQ(Stored(kUnscoped, Dov::kOptionSkipFileSize), L"4294967296");
    EXPECT_EQ(Stored(kUnscoped, Dov::kOptionSizeFilter), L"1");
    // With the filter off the stored size stays.
    ASSERT_EQ(Settings().SetGlobalFilter(Filter(false, 5, false, {}, false, {})), 0);
    const auto second = SecondEngine();
    GlobalFilter read;
    ASSERT_EQ(EngineSettings(second->Platform(), second->Tasks()).QueryGlobalFilter(read), 0);
    EXPECT_FALSE(read.EnabledFilterFileSize);
    // The size reads back as the earlier 1 << 22, not the 5 sent with the filter off.
    EXPECT_EQ(read.FilterFileSize, 1ul << 22);

    uint64_t bytes = 0;
    EXPECT_TRUE(SizeFilterBytes(0xFFFFFFFFull, bytes));
    EXPECT_EQ(bytes, 0xFFFFFFFFull * 1024);
    // The bound is max / 1024: one more would overflow 64 bits when multiplied by 1024, so
    // SizeFilterBytes refuses it and leaves bytes at 9.
    EXPECT_TRUE(SizeFilterBytes(std::numeric_limits<uint64_t>::max() / 1024, bytes));
    bytes = 9;
    EXPECT_FALSE(SizeFilterBytes(std::numeric_limits<uint64_t>::max() / 1024 + 1, bytes));
    EXPECT_EQ(bytes, 9u);
}

TEST_F(EngineSettingsTest, AStoredSizeIsReadAsWholeKilobytesAndNeverWrapped) {
    const struct {
        const wchar_t* text;
        HRESULT answer;
        unsigned long kilobytes;
    } rows[] = {{L"1535", 0, 1},
                {L"1023", 0, 0},
                {L"4398046511103", 0, 0xFFFFFFFF},  // the last byte count whose kilobytes fit 32 bits
                {L"4398046511104", kServiceFailed, 77},
                {L"18446744073709551616", kServiceFailed, 77},
                {L"abc", kServiceFailed, 77},
                {L"-1024", kServiceFailed, 77}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
        Store(kUnscoped, Dov::kOptionSkipFileSize, row.text);
        GlobalFilter filter;
        // 77 is the marker that a failed read must leave in place.
        filter.FilterFileSize = 77;
        EXPECT_EQ(Settings().QueryGlobalFilter(filter), row.answer);
        EXPECT_EQ(filter.FilterFileSize, row.kilobytes);
    }
}

TEST_F(EngineSettingsTest, AListIsReplacedOnlyWhileItsFilterIsOnAndTheTaskManagersHearOfEachChange) {
    ASSERT_EQ(Settings().SetGlobalFilter(Filter(true, 10, true, {L"exe", L"dll"}, true, {L"C:\\Trusted\\"})), 0);
    // Unscoped keys carry "*" where a scope would be, and both task managers must receive the same
    // sequence.
    const std::wstring expected =
        L"*\tdov.qorpfeng.enable_size_filter\t1\n"
        L"*\tdov.qorpfeng.filter_file_updated\t1\n"  // the extension list replaced
        L"*\tdov.qorpfeng.enable_exte_filter\t1\n"
        L"*\tdov.qorpfeng.filter_file_updated\t1\n"  // the path list replaced
        L"*\tdov.qorpfeng.enable_path_filter\t1\n"
        L"*\tdov.qorpfeng.filter_file_updated\t1\n";
    EXPECT_EQ(OptionLog("TaskManager"), expected);
    EXPECT_EQ(OptionLog("LightTaskManager"), expected);

    ClearOptionLog();
    // The {"zip"} list is ignored because its filter is off. The empty path list replaces the
    // stored one because its filter is on. The size 0 is not stored, so 10 stays.
    ASSERT_EQ(Settings().SetGlobalFilter(Filter(false, 0, false, {L"zip"}, true, {})), 0);
    EXPECT_EQ(OptionLog("TaskManager"),
              L"*\tdov.qorpfeng.enable_size_filter\t0\n*\tdov.qorpfeng.enable_exte_filter\t0\n"
              L"*\tdov.qorpfeng.filter_file_updated\t1\n*\tdov.qorpfeng.enable_path_filter\t1\n"
              L"*\tdov.qorpfeng.filter_file_updated\t1\n");
    const auto second = SecondEngine();
    GlobalFilter read;
    // The read starts with "kept" in it, which shows that QueryGlobalFilter appends the stored
    // entries without clearing the list first.
    read.FilterFileExtList = {L"kept"};
    ASSERT_EQ(EngineSettings(second->Platform(), second->Tasks()).QueryGlobalFilter(read), 0);
    EXPECT_FALSE(read.EnabledFilterFileExt);
    EXPECT_TRUE(read.EnabledFilterFilePath);
    EXPECT_EQ(read.FilterFileSize, 10u);
    EXPECT_EQ(read.FilterFileExtList, (WStringArray{L"kept", L"exe", L"dll"})) << "appended, the old list kept";
    EXPECT_TRUE(read.FilterFilePathList.empty()) << "replaced by the empty list";
}

TEST_F(EngineSettingsTest, AListThatCannotBeStoredLeavesTheStoredOneAndAnswers3) {
    ASSERT_EQ(Settings().SetGlobalFilter(Filter(false, 0, true, {L"exe"}, false, {})), 0);
    // Failing the extension-list store makes SetGlobalFilter answer kServiceFailed while the
    // stored list stays {"exe"}.
    ASSERT_EQ(engine_.InjectFailure("ExtendFilter", 10, E_FAIL), S_OK);
    EXPECT_EQ(Settings().SetGlobalFilter(Filter(false, 0, true, {L"com"}, false, {})), kServiceFailed);
    // Injecting 0 at the same point lets later calls succeed again.
    ASSERT_EQ(engine_.InjectFailure("ExtendFilter", 10, 0), S_OK);
    ClearOptionLog();
    ASSERT_EQ(engine_.InjectFailure("TaskManager", 11, E_FAIL), S_OK);
    // With the task manager failing, even a call that turns every filter off fails, and the stored
    // extension list is not touched.
    EXPECT_EQ(Settings().SetGlobalFilter(Filter(false, 0, false, {}, false, {})), kServiceFailed);
    ASSERT_EQ(engine_.InjectFailure("TaskManager", 11, 0), S_OK);
    GlobalFilter read;
    ASSERT_EQ(Settings().QueryGlobalFilter(read), 0);
    EXPECT_EQ(read.FilterFileExtList, WStringArray{L"exe"});
    ASSERT_EQ(engine_.InjectFailure("PathNameFilter", 6, E_FAIL), S_OK);
    // The read is cleared, so any extension list seen afterwards comes from this query.
    read = {};
    EXPECT_EQ(Settings().QueryGlobalFilter(read), kServiceFailed);
    EXPECT_EQ(read.FilterFileExtList, WStringArray{L"exe"}) << "the extension list was read before";
}

}  // namespace
}  // namespace zel::test
