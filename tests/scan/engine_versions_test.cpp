// The engine's and the signature library's versions, the signature file, and the
// last-scan time.
#include <gtest/gtest.h>

#include <fstream>

#include "scan/engine_versions.h"
#include "base/result_codes.h"
#include "settings_fixture.h"

namespace zel::test {
namespace {

std::wstring FullPath(const std::wstring& path) {
    // The buffer starts zeroed, so a failed GetFullPathNameW yields an empty string. Resolving
    // ".." lets two spellings of one path compare equal.
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return full;
}

class EngineVersionsTest : public SettingsTest {
protected:
    // A "Signs.ini" of the test with these lines after [Sign].
    std::wstring SignsIni(const std::string& lines) const {
        // Writes the file under the test tree with a [Sign] section and CRLF line ends, and
        // returns its path.
        return tree_.Write(L"install\\Signs.ini", "[Sign]\r\n" + lines);
    }
    // The ini path defaults to empty, which means no signature file.
    EngineVersions Versions(const std::wstring& ini = L"") const { return EngineVersions(engine_.Platform(), ini); }
};

TEST_F(EngineVersionsTest, TheEngineVersionIsTheStoredNumber) {
    EngineVersionInfoArray engines;
    // The engine info is a single entry of type 0 whose high and low versions are both the stored
    // number.
    ASSERT_EQ(Versions().QueryDovEngineInfo(engines), 0);
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(engines[0].EngineType, 0u);
    EXPECT_EQ(engines[0].HighVersion, 20261215u) << "what the engine stores when it starts";
    EXPECT_EQ(engines[0].LowVersion, 20261215u);
    const struct {
        const wchar_t* text;
        HRESULT answer;
        unsigned long version;
    } rows[] = {{L"17", 0, 17}, {L"abc", kServiceFailed, 0}, {L"4294967296", kServiceFailed, 0}, {L"-1", kServiceFailed, 0}};
    for (const auto& row : rows) {
        Store(kUnscoped, Dov::kKeyEngineVersion, row.text);
        engines.clear();
        EXPECT_EQ(Versions().QueryDovEngineInfo(engines), row.answer) << testing::PrintToString(std::wstring(row.text));
        EXPECT_EQ(engines.size(), row.answer == 0 ? 1u : 0u);
        if (!engines.empty()) {
            EXPECT_EQ(engines[0].HighVersion, row.version);
        }
    }
    // Without a platform the engine query fails, unlike the signature query below.
    EXPECT_EQ(EngineVersions(nullptr, L"").QueryDovEngineInfo(engines), kServiceFailed);
}

TEST_F(EngineVersionsTest, TheSignatureVersionIsTheNewestOfTheEngineAndTheSignatureFile) {
    const std::wstring newer = SignsIni("Version=132779023\r\nBuildNum=7\r\n");  // 2026121507
    const std::wstring noBuild = tree_.Write(L"other\\Signs.ini", "[Sign]\r\nVersion=132779023\r\n");
    const struct {
        const wchar_t* allSign;
        const wchar_t* fileMonitor;
        std::wstring ini;
        HRESULT answer;
        unsigned long version;
    } rows[] = {
        {L"7", L"9", L"", 0, 9},
        {L"9", L"7", L"", 0, 9},
        {L"7", L"9", newer, 0, 2026121507},
        {L"2126121500", L"9", newer, 0, 2126121500},
        {L"7", L"9", noBuild, 0, 9},                               // no "BuildNum": the file is ignored
        {L"7", L"9", tree_.Path(L"absent\\Signs.ini"), 0, 9},
        {L"x", L"-5", L"", kServiceFailed, 0},                     // "x" reads as 0, more than -5, but is no number
        {L"1", L"99999999999", L"", kServiceFailed, 0},            // past 32 bits: never wrapped
        {L" 12", L"012", L"", 0, 12},                              // a tie takes the file monitor's text
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.allSign) + L" " + row.fileMonitor + L" " + row.ini));
        Store(kUnscoped, Dov::kKeyAllSignVersion, row.allSign);
        Store(kUnscoped, Dov::kKeyFileMonitorSignVersion, row.fileMonitor);
        SignVersionInfoArray signs;
        EXPECT_EQ(Versions(row.ini).QueryDovSignInfo(signs), row.answer);
        // Even a failed query appends exactly one entry, so the size is checked before the answer.
        ASSERT_EQ(signs.size(), 1u);
        EXPECT_EQ(signs[0].SignType, 0u);
        EXPECT_EQ(signs[0].HighVersion, row.version);
        EXPECT_EQ(signs[0].LowVersion, row.version);
    }
    // Without a configuration and without a file: version 0, answer 0.
    SignVersionInfoArray signs;
    // With no configuration, the signature query still answers 0 and returns one entry with
    // version 0.
    EXPECT_EQ(EngineVersions(nullptr, L"").QueryDovSignInfo(signs), 0);
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(signs[0].HighVersion, 0u);
    signs.clear();
    // The file alone, without a configuration, still supplies its version.
    EXPECT_EQ(EngineVersions(nullptr, newer).QueryDovSignInfo(signs), 0);
    EXPECT_EQ(signs[0].HighVersion, 2026121507u);
}

TEST_F(EngineVersionsTest, TheSignatureFileGivesDateAndBuildOrNothing) {
    const struct {
        std::string lines;
        std::wstring version;
    } rows[] = {
        {"Version=132779023\r\nBuildNum=2\r\n", L"2026121502"},
        {"Version=132779023\r\nBuildNum=123\r\n", L"20261215123"},       // a wider field is written whole
        {"Version=132779023\r\nBuildNum=65538\r\n", L"2026121502"},      // the build's low 16 bits
        {"Version=abc\r\nBuildNum=5\r\n", L"0000000005"},               // no digits count as 0
        {"Version=132779023\r\n", L""},
        {"BuildNum=2\r\n", L""},
        {"Version=-1\r\nBuildNum=2\r\n", L""},                          // the default's own value
        {"Version=4294967295\r\nBuildNum=2\r\n", L""},
        {"Version=99999999999\r\nBuildNum=2\r\n", L""},                 // past 32 bits: never wrapped
        {"Version=132779023\r\nBuildNum=\r\n", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines);
        EXPECT_EQ(ReadSignsIniVersion(SignsIni(row.lines)), row.version);
    }
    // A missing file gives an empty string rather than a failure.
    EXPECT_EQ(ReadSignsIniVersion(tree_.Path(L"absent.ini")), L"");
}

TEST_F(EngineVersionsTest, TheInstallationsSignatureFileLiesBesideTheEngine) {
    // The installation keeps Signs.ini in the same folder as the engine.
    const std::wstring ini = DovPath().substr(0, DovPath().find_last_of(L'\\')) + L"\\Signs.ini";
    EXPECT_EQ(ReadSignsIniVersion(ini), L"2026121502");
}

TEST_F(EngineVersionsTest, TheSignatureFileIsLookedForTwoFoldersAboveTheLibrary) {
    // Until the library is loaded in this process, no path can be built.
    EXPECT_EQ(SignsIniBesideLibrary(), L"") << "no zelsansp.dll in this process";
    const std::wstring product = DovPath().substr(0, DovPath().find_last_of(L'\\')) + L"\\zelsansp.dll";
    // UniqueModule frees the library when the test ends.
    const UniqueModule library(LoadLibraryW(product.c_str()));
    ASSERT_TRUE(library);
    const std::wstring ini = SignsIniBesideLibrary();
    // 16 is the length of "\..\..\Signs.ini"; the path is returned unresolved, with the two ".."
    // steps kept.
    ASSERT_GT(ini.size(), 16u);
    EXPECT_EQ(ini.substr(ini.size() - 16), L"\\..\\..\\Signs.ini");
    EXPECT_EQ(FullPath(ini), FullPath(product.substr(0, product.find_last_of(L'\\')) + L"\\..\\..\\Signs.ini"));
}

TEST_F(EngineVersionsTest, TheLastScanTimeIsStoredForOtherProcessesAndReadBack) {
    int64_t time = 77;
    ASSERT_EQ(Versions().QueryLastScanTime(time), 0);
    // The time reads 0 before any write and overwrites the 77.
    EXPECT_EQ(time, 0) << "no scan was ever started";
    const int64_t before = CurrentUnixTime();
    ASSERT_EQ(Versions().WriteLastScanTime(), 0);
    const int64_t after = CurrentUnixTime();
    // The time is read through a second engine, so it must be stored and not only kept in this
    // object.
    const auto second = SecondEngine();
    ASSERT_EQ(EngineVersions(second->Platform(), L"").QueryLastScanTime(time), 0);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    const struct {
        const wchar_t* text;
        HRESULT answer;
        int64_t time;
    } rows[] = {{L"4294967295", 0, 4294967295}, {L"4294967296", kServiceFailed, 0}, {L"-5", kServiceFailed, 0},
                {L"soon", kServiceFailed, 0}};
    for (const auto& row : rows) {
        Store(kUnscoped, L"zel.lastscan.time", row.text);
        time = 77;
        EXPECT_EQ(Versions().QueryLastScanTime(time), row.answer) << testing::PrintToString(std::wstring(row.text));
        EXPECT_EQ(time, row.time);
    }
    EXPECT_EQ(EngineVersions(nullptr, L"").QueryLastScanTime(time), kServiceFailed);
    EXPECT_EQ(EngineVersions(nullptr, L"").WriteLastScanTime(), kServiceFailed);
}

}  // namespace
}  // namespace zel::test
