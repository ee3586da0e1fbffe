// The client keys of cloud sessions come from "zelcomm.dat" [CloudClient], keyed by the
// client identifier: the host's file first, then the library's; empty when neither has one.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/test_folder.h"
#include "host/zelcomm_config.h"
#include "scan/scan_session_manager.h"

namespace zel::test {
namespace {

TEST(CloudClientKeysTest, AreReadByClientIdentifierHostFileFirst) {
    TestFolder folder(L"cloud-keys");
    const ZelCommFiles files{folder.File(L"host.dat"), folder.File(L"library.dat")};
    folder.Write(L"host.dat", "[CloudClient]\r\npelo2-403=HOSTKEY000000001\r\n");
    folder.Write(L"library.dat", "[CloudClient]\r\npelo2-403=LIBKEY0000000001\r\npelo2-401=LIBKEY0000000002\r\n");
    EXPECT_EQ(ReadCloudClientKey(files, L"pelo2-403"), L"HOSTKEY000000001");
    EXPECT_EQ(ReadCloudClientKey(files, L"pelo2-401"), L"LIBKEY0000000002");
    EXPECT_EQ(ReadCloudClientKey(files, L"pelo2-999"), L"");
    EXPECT_EQ(ReadCloudClientKey(files, nullptr), L"");
    EXPECT_EQ(ReadCloudClientKey(ZelCommFiles{folder.File(L"none.dat"), L""}, L"pelo2-401"), L"");
}

TEST(CloudClientKeysTest, TheTableChoosesTheFullDiskRowOnlyForFullDiskSessions) {
    const ClientKeyTable table;
    EXPECT_EQ(table.ForSessionType(kServiceTargetFullDisk).id, L"pelo2-403");
    EXPECT_EQ(table.ForSessionType(kServiceTargetFolder).id, L"pelo2-401");
    EXPECT_EQ(table.ForSessionType(0).id, L"pelo2-401");
}

}  // namespace
}  // namespace zel::test
