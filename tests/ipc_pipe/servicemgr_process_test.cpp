// The library's client against the running stand-in zelsvcmgr.exe: the pipe is found
// through the registry, several clients are served at once, and CreateProcessAsAdmin
// starts a real process.
#include <gtest/gtest.h>

#include <string>

#include "host/zelcomm_config.h"
#include "ipc/service_mgr_client.h"
#include "module/win_handles.h"
#include "scripted_pipe.h"

namespace zel {
namespace {

std::wstring TestDirectory() {
    wchar_t path[MAX_PATH];
    // A null module gives this executable's path. The length is the number of characters copied,
    // at most MAX_PATH.
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    // Keeps the trailing backslash. If there is no backslash, npos + 1 wraps to 0 and the result
    // is empty.
    return directory.substr(0, directory.find_last_of(L'\\') + 1);
}

// zelsvcmgr.exe on a pipe of this test's own, its output sent nowhere; stopped at the end.
class RunningServiceMgr {
public:
    explicit RunningServiceMgr(const std::wstring& pipeName) : pipePath_(L"\\\\.\\pipe\\" + pipeName) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        nul_.reset(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nul_.get();
        // The executable path is quoted in case the directory contains spaces. CreateProcessW may
        // write into the command line, so it gets a writable buffer.
        std::wstring commandLine = L"\"" + TestDirectory() + ZEL_SVCMGR_RELATIVE_PATH + L"\" --pipe-name " + pipeName;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process)) {
            process_.reset(process.hProcess);
            // Only the process handle is kept, for the liveness checks and for termination.
            CloseHandle(process.hThread);
        }
    }
    ~RunningServiceMgr() {
        if (!process_) return;
        TerminateProcess(process_.get(), 0);
        // Both tests use the same pipe name, so each waits up to 5 s for the old manager to exit
        // before the next one starts.
        WaitForSingleObject(process_.get(), 5000);
    }

    // Waits (a few seconds at most) until the pipe exists.
    bool WaitUntilServing() const {
        for (int i = 0; i < 500 && process_; ++i) {
            // A missing pipe makes this wait fail at once. The 10 ms process wait then paces the
            // loop, 500 × 10 ms ≈ 5 s, and ends it early if the manager exits.
            if (WaitNamedPipeW(pipePath_.c_str(), NMPWAIT_USE_DEFAULT_WAIT)) return true;
            if (WaitForSingleObject(process_.get(), 10) == WAIT_OBJECT_0) return false;
        }
        return false;
    }

private:
    std::wstring pipePath_;
    UniqueFileHandle nul_;
    UniqueHandle process_;
};

// The process id keeps concurrent test processes off each other's pipes.
std::wstring UniquePipeName() { return L"zeltest-svcmgr-" + std::to_wstring(GetCurrentProcessId()); }

TEST(ServiceMgrProcess, CreateProcessAsAdminStartsTheCommandLine) {
    RunningServiceMgr manager(UniquePipeName());
    ASSERT_TRUE(manager.WaitUntilServing());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring marker = std::wstring(temp) + L"zeltest-svcmgr-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    // Removes any leftover marker so that an earlier run cannot satisfy the check.
    DeleteFileW(marker.c_str());

    unsigned long processId = 0;
    {
        // The client goes out of scope before the checks below.
        ZelPipeClientT<IZelServiceMgr> client;
        // The redirect writes the marker file, which is the evidence that the command line
        // actually ran.
        ASSERT_EQ(0, client.CreateProcessAsAdmin(L"cmd.exe /c echo started>\"" + marker + L"\"", &processId));
    }

    ASSERT_NE(0u, processId);
    UniqueHandle started(OpenProcess(SYNCHRONIZE, FALSE, processId));
    // OpenProcess can fail if the child has already exited. The loop below then polls up to 200 ×
    // 10 ms for the file.
    if (started) WaitForSingleObject(started.get(), 10000);
    for (int i = 0; i < 200 && GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(marker.c_str()));
    DeleteFileW(marker.c_str());
}

TEST(ServiceMgrProcess, ServesSeveralClientsAtOnceOnKeptConnections) {
    RunningServiceMgr manager(UniquePipeName());
    ASSERT_TRUE(manager.WaitUntilServing());
    ZelPipeClientT<IZelServiceMgr> first;
    ZelPipeClientT<IZelServiceMgr> second;

    ProductInfo product;
    // A non-ASCII character checks that the ID round-trips unchanged.
    product.ProductID = L"Prod\u00E9";
    product.ServiceProviderArray = {L"zelsansp"};
    std::wstring id;
    ASSERT_EQ(0, first.InstallProduct(product, &id));
    EXPECT_EQ(product.ProductID, id);

    ProductInfo read;
    // The second client reads what the first installed, so both connections reach the same manager
    // state.
    ASSERT_EQ(0, second.GetProductInfo(product.ProductID, &read));
    EXPECT_EQ(product.ServiceProviderArray, read.ServiceProviderArray);

    int exists = 0;
    // The test's own process id must be reported as existing.
    ASSERT_EQ(0, first.QueryProcessIdExist(GetCurrentProcessId(), &exists));
    EXPECT_EQ(1, exists);
    EXPECT_TRUE(first.Transport().Channel().IsConnected());
    EXPECT_TRUE(second.Transport().Channel().IsConnected());
}

}  // namespace
}  // namespace zel
