// A session's event-log records while the file cannot be written: the debug log hears of
// it once per run of failures, and the records wait for the next write, each written once
// and in order.
#include <memory>
#include <string>
#include <vector>

#include "support/host_debug_log_file.h"
#include "support/import_hook.h"
#include "threat_scenarios.h"

namespace zel::test {
namespace {

// How the test executable's writes to disk files go while the hook is installed.
enum class DiskWrites { kFull, kShort };
DiskWrites gDiskWrites = DiskWrites::kFull;

BOOL WINAPI HookedDiskWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    static const auto real = reinterpret_cast<decltype(&WriteFile)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WriteFile")));
    if (GetFileType(file) != FILE_TYPE_DISK) return real(file, data, size, written, overlapped);
    if (gDiskWrites == DiskWrites::kShort) return real(file, data, size > 1 ? size / 2 : size, written, overlapped);
    if (written != nullptr) *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// The host's debug log in a file of the test's own.
class EventLogWriteFailureTest : public CallbackTest {
protected:
    void SetUp() override {
        CallbackTest::SetUp();
        if (!debugLog_.Bound()) GTEST_SKIP() << "the base library was bound before this case; run it alone, as CTest does";
        ASSERT_EQ(debugLog_.Open(), 0);
    }

    void ScanThreat(const std::wstring& name) {
        FakeRef file = ThreatenedFile(L"c:\\t\\" + name, L"V");
        ScanFile(file.get());
    }
    void ScanThreatsWhile(DiskWrites writes, const std::vector<std::wstring>& names) {
        gDiskWrites = writes;
        ImportHook hook(GetModuleHandleW(nullptr), "kernel32.dll", "WriteFile", reinterpret_cast<void*>(&HookedDiskWrite));
        ASSERT_TRUE(hook.Installed());
        for (const std::wstring& name : names) ScanThreat(name);
    }
    int FailuresLogged() const {
        const std::string log = debugLog_.Text();
        const std::string line = std::string(kDebugLogName) + "\t3\tIt failed to write the event log (system error 112)";
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    }
    std::vector<std::string> LoggedFiles() {
        std::vector<std::string> files;
        for (const Json::Value& record : LogRecords()) files.push_back(record["file"].asString());
        return files;
    }

    HostDebugLogFile debugLog_{ZELBASE_DLL_RELATIVE_PATH};
};

TEST_F(EventLogWriteFailureTest, RecordsWaitForTheNextWriteAndEachRunIsToldOnce) {
    ScanThreat(L"a.exe");
    ScanThreatsWhile(DiskWrites::kFull, {L"b.exe", L"c.exe"});
    EXPECT_EQ(FailuresLogged(), 1);
    ScanThreat(L"d.exe");
    EXPECT_EQ(LoggedFiles(), (std::vector<std::string>{"c:\\t\\a.exe", "c:\\t\\b.exe", "c:\\t\\c.exe", "c:\\t\\d.exe"}));

    // A second run of failures is told again; what waits is written when the log closes.
    ScanThreatsWhile(DiskWrites::kFull, {L"e.exe"});
    EXPECT_EQ(FailuresLogged(), 2);
    logUse_.GiveBack();  // the last use closes the log
    EXPECT_EQ(LoggedFiles(), (std::vector<std::string>{"c:\\t\\a.exe", "c:\\t\\b.exe", "c:\\t\\c.exe", "c:\\t\\d.exe",
                                                       "c:\\t\\e.exe"}));
}

// A write that the system takes only in part goes on with the rest: every record whole.
TEST_F(EventLogWriteFailureTest, AShortWriteGoesOnWithTheRest) {
    ScanThreatsWhile(DiskWrites::kShort, {L"a.exe", L"b.exe"});
    EXPECT_EQ(LoggedFiles(), (std::vector<std::string>{"c:\\t\\a.exe", "c:\\t\\b.exe"}));
    EXPECT_EQ(FailuresLogged(), 0);
}

}  // namespace
}  // namespace zel::test
