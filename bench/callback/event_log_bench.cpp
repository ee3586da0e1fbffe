// Event-log records per second from four sessions writing at once, against raw
// WriteFile of the same record bytes from four threads on one handle.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "callback/scan_event_log.h"

namespace zel {
namespace {

constexpr int kSessions = 4;
const wchar_t kFile[] = L"c:\\users\\public\\documents\\archive.zip<inner\\evil.exe>";
const wchar_t kVirus[] = L"EICAR-Test-File";
const wchar_t kProc[] = L"\u5904\u7406\u6210\u529f\uff08\u64cd\u4f5c\uff1a\u5220\u9664\uff09";
const wchar_t kMsg[] = L"\u53d1\u73b0\u75c5\u6bd2";

std::wstring BenchFile(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

// The bytes one record takes, as the log writes them.
std::string RecordBytes() {
    Json::Value record(Json::objectValue);
    StampRecord(record, 1);
    SetStringField(record, "file", "c:\\users\\public\\documents\\archive.zip<inner\\evil.exe>");
    SetStringField(record, "rdesc", "EICAR-Test-File");
    SetStringField(record, "msg", "\xE5\x8F\x91\xE7\x8E\xB0\xE7\x97\x85\xE6\xAF\x92");
    SetStringField(record, "proc", "\xE5\xA4\x84\xE7\x90\x86\xE6\x88\x90\xE5\x8A\x9F\xEF\xBC\x88\xE6\x93\x8D"
                                   "\xE4\xBD\x9C\xEF\xBC\x9A\xE5\x88\xA0\xE9\x99\xA4\xEF\xBC\x89");
    return FormatRecord(record) + std::string("\0\r\n", 3);
}

void BM_EventLogRecords(benchmark::State& state) {
    const std::wstring path = BenchFile(L"zel-bench-records.evl");
    if (state.thread_index() == 0) {
        DeleteFileW(path.c_str());
        DeleteFileW((path + L".old").c_str());
        ScanEventLog::Instance().OpenFile(path);
    }
    for (auto _ : state) ScanEventLog::Instance().WriteRecord(kFile, kVirus, kProc, kMsg);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        ScanEventLog::Instance().Close();
        DeleteFileW(path.c_str());
    }
}
BENCHMARK(BM_EventLogRecords)->Threads(1)->Threads(kSessions)->UseRealTime();

UniqueFileHandle rawFile;

void BM_RawWriteFileBaseline(benchmark::State& state) {
    const std::wstring path = BenchFile(L"zel-bench-raw.evl");
    if (state.thread_index() == 0) {
        DeleteFileW(path.c_str());
        rawFile.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    const std::string bytes = RecordBytes();
    for (auto _ : state) {
        DWORD written = 0;
        WriteFile(rawFile.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        rawFile.reset();
        DeleteFileW(path.c_str());
    }
}
BENCHMARK(BM_RawWriteFileBaseline)->Threads(kSessions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
