// The library's client against the running stand-in zelsvcmgr.exe: the pipe is found
// through the registry, several clients are served at once, and CreateProcessAsAdmin
// starts a real process.
#include <gtest/gtest.h>

#include <string>

#include "base/win_handles.h"
#include "host/zelcomm_config.h"
#include "wire/service_mgr_client.h"
#include "support/running_service_mgr.h"
#include "support/scripted_pipe.h"

namespace zel {
namespace {

// Returns the executable's directory with its trailing backslash; if the path has no backslash,
// npos + 1 wraps to 0 and the result is empty.
std::wstring TestDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L'\\') + 1);
}

std::wstring ServiceMgrPath() { return TestDirectory() + ZEL_SVCMGR_RELATIVE_PATH; }

// Tying the pipe name to the process id gives each test process its own pipe.
std::wstring UniquePipeName() { return L"zeltest-svcmgr-" + std::to_wstring(GetCurrentProcessId()); }

TEST(ServiceMgrProcess, CreateProcessAsAdminStartsTheCommandLine) {
    RunningServiceMgr manager(ServiceMgrPath(), UniquePipeName());
    ASSERT_TRUE(manager.WaitUntilServing());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring marker = std::wstring(temp) + L"zeltest-svcmgr-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    // The marker is deleted first, so a leftover file cannot make the test pass.
    DeleteFileW(marker.c_str());

    unsigned long processId = 0;
    {
        // The client's scope ends after the call, so its connection is closed before the started
        // process is watched.
        ZelPipeClientT<IZelServiceMgr> client;
        // 0 means success; the started cmd.exe writes the marker through the redirect.
        ASSERT_EQ(0, client.CreateProcessAsAdmin(L"cmd.exe /c echo started>\"" + marker + L"\"", &processId));
    }

    ASSERT_NE(0u, processId);
    UniqueHandle started(OpenProcess(SYNCHRONIZE, FALSE, processId));
    // If the process can be opened, this waits up to 10 s for it; then the loop polls for the
    // marker up to 200 × 10 ms = 2 s.
    if (started) WaitForSingleObject(started.get(), 10000);
    for (int i = 0; i < 200 && GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(marker.c_str()));
    DeleteFileW(marker.c_str());
}

TEST(ServiceMgrProcess, ServesSeveralClientsAtOnceOnKeptConnections) {
    RunningServiceMgr manager(ServiceMgrPath(), UniquePipeName());
    ASSERT_TRUE(manager.WaitUntilServing());
    ZelPipeClientT<IZelServiceMgr> first;
    ZelPipeClientT<IZelServiceMgr> second;

    ProductInfo product;
    // A non-ASCII character in the ID checks that it comes back unchanged.
    product.ProductID = L"Prod\u00E9";
    product.ServiceProviderArray = {L"zelsansp"};
    std::wstring id;
    ASSERT_EQ(0, first.InstallProduct(product, &id));
    EXPECT_EQ(product.ProductID, id);

    ProductInfo read;
    // A product installed through the first client is read back through the second, so both
    // connections reach the same manager state.
    ASSERT_EQ(0, second.GetProductInfo(product.ProductID, &read));
    EXPECT_EQ(product.ServiceProviderArray, read.ServiceProviderArray);

    int exists = 0;
    ASSERT_EQ(0, first.QueryProcessIdExist(GetCurrentProcessId(), &exists));
    EXPECT_EQ(1, exists);
    // Both connections stay open after several calls.
    EXPECT_TRUE(first.Transport().Channel().IsConnected());
    EXPECT_TRUE(second.Transport().Channel().IsConnected());
}

}  // namespace
}  // namespace zel
