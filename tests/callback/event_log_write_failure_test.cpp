// A session's event-log records while the file cannot be written: the debug log hears of
// it once per run of failures, with true counts, and the records wait for the next write,
// each written once, whole and in order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/host_debug_log_file.h"
#include "support/event_log_writes.h"
#include "support/import_hook.h"
#include "threat_scenarios.h"

namespace zel::test {
namespace {

// How the test executable's writes to disk files go while the hook is installed: none
// goes through; each takes half of what it is given; or files may grow only up to
// gDiskRoom bytes (a write takes what fits, the next one fails), as on a disk that fills.
enum class DiskWrites { kFull, kShort, kFilling };
DiskWrites gDiskWrites = DiskWrites::kFull;
uint64_t gDiskRoom = 0;

BOOL WINAPI HookedDiskWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    static const auto real = reinterpret_cast<decltype(&WriteFile)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "WriteFile")));
    if (GetFileType(file) != FILE_TYPE_DISK) return real(file, data, size, written, overlapped);
    if (gDiskWrites == DiskWrites::kShort) return real(file, data, size > 1 ? size / 2 : size, written, overlapped);
    if (gDiskWrites == DiskWrites::kFilling && overlapped != nullptr) {
        const uint64_t at = (static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
        const uint64_t room = at < gDiskRoom ? gDiskRoom - at : 0;
        if (room > 0) return real(file, data, static_cast<DWORD>(room < size ? room : size), written, overlapped);
    }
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
    int Logged(const std::string& text) const {
        const std::string log = debugLog_.Text();
        const std::string line = std::string(kDebugLogName) + "\t3\t" + text;
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    }
    int FailuresLogged() const { return Logged("It failed to write the event log (system error 112)"); }
    uint64_t LogSize() const {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(logPath_.c_str(), GetFileExInfoStandard, &data)) return 0;
        return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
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

// The disk fills in the middle of a record, then has room again: the cut is taken back,
// so the file never holds part of a record, and the cut record waits with the others.
TEST_F(EventLogWriteFailureTest, ARecordCutByAFullDiskIsTakenBackAndWaitsWithTheOthers) {
    ScanThreat(L"a.exe");
    const uint64_t record = LogSize();  // every record here is as long
    gDiskRoom = 2 * record + record / 2;  // room for b and half of c
    ScanThreatsWhile(DiskWrites::kFilling, {L"b.exe", L"c.exe", L"d.exe"});
    EXPECT_EQ(LogSize(), 2 * record) << "part of a record was left in the file";
    EXPECT_EQ(LoggedFiles(), (std::vector<std::string>{"c:\\t\\a.exe", "c:\\t\\b.exe"}));
    EXPECT_EQ(Logged("It failed to write the event log (system error 112); 1 records wait for the next write\n"), 1)
        << debugLog_.Text();

    ScanThreat(L"e.exe");  // room again
    EXPECT_EQ(LoggedFiles(), (std::vector<std::string>{"c:\\t\\a.exe", "c:\\t\\b.exe", "c:\\t\\c.exe",
                                                       "c:\\t\\d.exe", "c:\\t\\e.exe"}));
    EXPECT_EQ(FailuresLogged(), 1);
}

// What waits past 1 MiB while the disk stays full is dropped: the whole run's count is
// told once, when a write goes through again, and what was kept is written then.
TEST_F(EventLogWriteFailureTest, TheRecordsDroppedInARunAreCountedAndToldWhenItEnds) {
    const std::string large = "{\"file\":\"" + std::string(100000, 'x') + "\"}\n";  // ten fit in 1 MiB
    {
        gDiskWrites = DiskWrites::kFull;
        ImportHook hook(GetModuleHandleW(nullptr), "kernel32.dll", "WriteFile", reinterpret_cast<void*>(&HookedDiskWrite));
        ASSERT_TRUE(hook.Installed());
        for (int i = 0; i < 15; ++i) WriteEventLogTexts(ScanEventLog::Instance(), {large});
    }
    EXPECT_EQ(Logged("It failed to keep"), 0) << "told before the run ended";
    ScanThreat(L"a.exe");
    EXPECT_EQ(Logged("It failed to keep 5 event-log records while the log could not be written"), 1) << debugLog_.Text();
    const std::vector<Json::Value> records = LogRecords();
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[10]["file"].asString(), "c:\\t\\a.exe");
}

}  // namespace
}  // namespace zel::test
