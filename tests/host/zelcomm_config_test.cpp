/*
 * Tests how settings are read from two zelcomm.dat files, one in a host folder and one in a
 * library folder, passed together as a ZelCommFiles pair. ReadSPRoot and ConfiguredName check the
 * host file first. If the host file lacks a value or leaves it empty, they use the library file,
 * and after that built-in defaults. ReadProductInfoValueFrom reads the [ProductInfo] section of
 * one given file only. Values are cut to fixed lengths, section and key matching ignores case, and
 * the process-wide names are built once even when two threads ask for them first.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "host/zelcomm_config.h"
#include "support/test_folder.h"

namespace zel {
namespace {

// A host folder and a library folder, each with an optional zelcomm.dat.
class ZelCommFilesTest : public ::testing::Test {
protected:
    TestFolder host_{L"host"};
    TestFolder library_{L"lib"};
    ZelCommFiles files_{host_.File(L"zelcomm.dat"), library_.File(L"zelcomm.dat")};
};

TEST_F(ZelCommFilesTest, NoFileAnywhereGivesTheDefaults) {
    std::wstring root = L"unchanged";
    // With no file anywhere ReadSPRoot fails and leaves root untouched, so the caller keeps its
    // own value. The names come back as defaults, and a null key gives "".
    EXPECT_NE(ReadSPRoot(files_, root), 0);
    EXPECT_EQ(root, L"unchanged");
    EXPECT_EQ(ConfiguredName(files_, kScanServiceKey), L"ZelScanService_Morvath");
    EXPECT_EQ(ConfiguredName(files_, kScanServiceControlKey), L"ZelScanServiceControl_Morvath");
    EXPECT_EQ(ConfiguredName(files_, kServiceMgrKey), L"ZelServiceMgr");
    EXPECT_EQ(ConfiguredName(files_, nullptr), L"");
}

// A missing trailing backslash is added and an existing one is kept, so both inputs end with
// exactly one.
TEST_F(ZelCommFilesTest, SPRootGetsOneTrailingBackslash) {
    struct Case {
        const char* value;
        const wchar_t* root;
    } cases[] = {{"SOFTWARE\\Example", L"SOFTWARE\\Example\\"}, {"SOFTWARE\\Example\\", L"SOFTWARE\\Example\\"}};
    for (const Case& c : cases) {
        host_.Write(L"zelcomm.dat", std::string("[SPRoot]\r\nSPRoot=") + c.value + "\r\n");
        std::wstring root;
        ASSERT_EQ(ReadSPRoot(files_, root), 0) << c.value;
        EXPECT_EQ(root, c.root) << c.value;
    }
}

// The host file's empty SPRoot counts as absent, so the library file's value is used and gets its
// trailing backslash.
TEST_F(ZelCommFilesTest, EmptyValueBesideHostFallsBackToTheLibrarysFile) {
    host_.Write(L"zelcomm.dat", "[SPRoot]\r\nSPRoot=\r\n");
    library_.Write(L"zelcomm.dat", "[SPRoot]\r\nSPRoot=SOFTWARE\\FromLibrary\r\n");
    std::wstring root;
    ASSERT_EQ(ReadSPRoot(files_, root), 0);
    EXPECT_EQ(root, L"SOFTWARE\\FromLibrary\\");
}

TEST_F(ZelCommFilesTest, HostFileWinsWhenBothHaveTheValue) {
    host_.Write(L"zelcomm.dat", "[SPCfg]\r\nZelScanService_Morvath=FromHost\r\n");
    library_.Write(L"zelcomm.dat", "[SPCfg]\r\nZelScanService_Morvath=FromLibrary\r\n");
    EXPECT_EQ(ConfiguredName(files_, kScanServiceKey), L"FromHost");
}

// Each key is looked up on its own, so the host file, the library file and the default can each
// supply a different name.
TEST_F(ZelCommFilesTest, EachNameComesFromTheFileThatHasIt) {
    host_.Write(L"zelcomm.dat", "[SPCfg]\r\nZelServiceMgr=MgrFromHost\r\n");
    library_.Write(L"zelcomm.dat", "[SPCfg]\r\nZelScanService_Morvath=ScanFromLibrary\r\n");
    EXPECT_EQ(ConfiguredName(files_, kServiceMgrKey), L"MgrFromHost");
    EXPECT_EQ(ConfiguredName(files_, kScanServiceKey), L"ScanFromLibrary");
    EXPECT_EQ(ConfiguredName(files_, kScanServiceControlKey), L"ZelScanServiceControl_Morvath");
}

// A name keeps at most 255 characters, so 300 'c's come back as 255. SPRoot keeps 1023 of the 1500
// 'r's and then gets its backslash, 1024 characters in all.
TEST_F(ZelCommFilesTest, LongValuesAreCutToTheirBuffers) {
    const std::string cfg(300, 'c');
    const std::string root(1500, 'r');
    host_.Write(L"zelcomm.dat", "[SPCfg]\r\nZelServiceMgr=" + cfg + "\r\n[SPRoot]\r\nSPRoot=" + root + "\r\n");
    EXPECT_EQ(ConfiguredName(files_, kServiceMgrKey), std::wstring(255, L'c'));
    std::wstring read;
    ASSERT_EQ(ReadSPRoot(files_, read), 0);
    EXPECT_EQ(read, std::wstring(1023, L'r') + L"\\");
}

TEST_F(ZelCommFilesTest, SectionsAndKeysMatchWithoutCase) {
    host_.Write(L"zelcomm.dat", "[spcfg]\r\nzelservicemgr=Lower\r\n");
    EXPECT_EQ(ConfiguredName(files_, kServiceMgrKey), L"Lower");
}

TEST_F(ZelCommFilesTest, AnUnreadableModulePathMeansNoFile) {
    // The library never reads a "\zelcomm.dat" at the root of the current drive.
    EXPECT_EQ(GetZelCommDatPath(reinterpret_cast<HMODULE>(0x10)), L"");
    // Empty paths in ZelCommFiles mean no file, so every lookup gives its default.
    ZelCommFiles none{L"", L""};
    EXPECT_EQ(ConfiguredName(none, kServiceMgrKey), L"ZelServiceMgr");
}

// A missing file fails and resets read from 99 to 0. A found value sets read to its character
// count, here 21. An empty value fails like a missing one, a null read pointer is accepted, and a
// null key or buffer gives E_INVALIDARG.
TEST(ProductInfo, ReadsOnlyTheGivenFileAndNeverFailsAsSuccess) {
    TestFolder host(L"host");
    const std::wstring file = host.File(L"zelcomm.dat");
    wchar_t buffer[260];
    DWORD read = 99;

    EXPECT_NE(ReadProductInfoValueFrom(file, L"qorcom.dll", buffer, 260, &read), 0) << "no file";
    EXPECT_EQ(read, 0u);

    host.Write(L"zelcomm.dat", "[ProductInfo]\r\nqorcom.dll=SOFTWARE\\Tarvo\\QorCom\r\nempty.dll=\r\n");
    ASSERT_EQ(ReadProductInfoValueFrom(file, L"qorcom.dll", buffer, 260, &read), 0);
    EXPECT_STREQ(buffer, L"SOFTWARE\\Tarvo\\QorCom");
    EXPECT_EQ(read, 21u);
    EXPECT_NE(ReadProductInfoValueFrom(file, L"empty.dll", buffer, 260, &read), 0);
    EXPECT_NE(ReadProductInfoValueFrom(file, L"missing.dll", buffer, 260, nullptr), 0);

    EXPECT_EQ(ReadProductInfoValueFrom(file, nullptr, buffer, 260, &read), E_INVALIDARG);
    EXPECT_EQ(ReadProductInfoValue(L"qorcom.dll", nullptr, 260, &read), E_INVALIDARG);
}

// Both threads must get the same pointer, so the name is built once and shared. With no file it is
// the default, and SPRootPath() equals kDefaultSPRoot.
TEST(ConfiguredNames, TwoThreadsAskingFirstTogetherGetTheSameText) {
    const wchar_t* seen[2] = {};
    std::thread a([&] { seen[0] = GetServiceMgrName(); });
    std::thread b([&] { seen[1] = GetServiceMgrName(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_STREQ(seen[0], L"ZelServiceMgr");
    EXPECT_EQ(SPRootPath(), kDefaultSPRoot);
}

}  // namespace
}  // namespace zel
