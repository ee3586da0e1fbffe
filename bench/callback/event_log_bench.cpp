// Event-log records from four sessions writing at once, against the floor of the work
// every record must have done: the same record built as a JSON object from the same
// texts (UTF-16 to UTF-8, once each), printed compact with its line feed and trailer, and
// written to a file opened for appending with one WriteFile, on four threads. A third
// run does the floor's work with one writer at a time on the file (a process lock and a
// byte-range lock of the file around the write, as the log takes them), which tells how
// much of the log's cost is that exclusion.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <string>

#include "bench_support/interleaved_ratio.h"
#include "bench_support/parallel_run.h"
#include "callback/scan_event_log.h"
#include "base/win_handles.h"

namespace zel {
namespace {

constexpr int kSessions = 4;
constexpr int kRecordsPerSession = 2000;
constexpr int kRepetitions = 7;
const wchar_t kFile[] = L"c:\\users\\public\\documents\\archive.zip<inner\\evil.exe>";
const wchar_t kVirus[] = L"EICAR-Test-File";
const wchar_t kProc[] = L"\u5904\u7406\u6210\u529f\uff08\u64cd\u4f5c\uff1a\u5220\u9664\uff09";
const wchar_t kMsg[] = L"\u53d1\u73b0\u75c5\u6bd2";

std::wstring BenchFile(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

std::string Utf8(const wchar_t* text) {
    char buffer[512];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return std::string(buffer, bytes > 0 ? bytes - 1 : 0);
}

enum class Exclusion { kNone, kOneWriter };

CriticalSection floorLock;

// The write, alone or with every other writer of the file kept out.
void WriteRecordBytes(HANDLE file, const std::string& text, Exclusion exclusion) {
    DWORD written = 0;
    if (exclusion == Exclusion::kNone) {
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    CriticalSectionLock hold(floorLock);
    OVERLAPPED lockedByte{};
    lockedByte.Offset = 0xFFFFFFFE;
    lockedByte.OffsetHigh = 0x7FFFFFFF;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockedByte)) return;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    UnlockFileEx(file, 0, 1, 0, &lockedByte);
}

// The floor's record: the fields the log writes, stamped with the local time.
void WriteFloorRecord(HANDLE file, Exclusion exclusion) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char time[32];
    snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d ", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond);
    Json::Value record(Json::objectValue);
    record["type"] = 1;
    record["time"] = time;
    record["file"] = Utf8(kFile);
    record["rdesc"] = Utf8(kVirus);
    record["msg"] = Utf8(kMsg);
    record["proc"] = Utf8(kProc);
    std::string text = Json::FastWriter().write(record);
    text.append("\0\r\n", 3);
    WriteRecordBytes(file, text, exclusion);
}

bench::Measurement FloorOnFourThreads(HANDLE file, Exclusion exclusion) {
    return [file, exclusion] {
        return bench::ParallelSeconds(kSessions, [&] {
            for (int i = 0; i < kRecordsPerSession; ++i) WriteFloorRecord(file, exclusion);
        });
    };
}

void BM_EventLogFourSessions(benchmark::State& state) {
    const std::wstring logPath = BenchFile(L"zel-bench-records.evl");
    const std::wstring floorPath = BenchFile(L"zel-bench-floor.evl");
    for (const std::wstring& path : {logPath, floorPath, logPath + L".old"}) DeleteFileW(path.c_str());
    ScanEventLog::Instance().OpenFile(logPath);
    UniqueFileHandle floorFile(CreateFileW(floorPath.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!ScanEventLog::Instance().IsOpen() || !floorFile) return state.SkipWithError("cannot open the files");

    const auto seconds = bench::Interleave(
        state, {FloorOnFourThreads(floorFile.get(), Exclusion::kNone),
                [] {
                    return bench::ParallelSeconds(kSessions, [] {
                        for (int i = 0; i < kRecordsPerSession; ++i)
                            ScanEventLog::Instance().WriteRecord(kFile, kVirus, kProc, kMsg);
                    });
                },
                FloorOnFourThreads(floorFile.get(), Exclusion::kOneWriter)});
    ScanEventLog::Instance().Close();
    floorFile.reset();
    for (const std::wstring& path : {logPath, floorPath}) DeleteFileW(path.c_str());
    if (seconds.empty()) return;
    constexpr double kRecords = kSessions * kRecordsPerSession;
    bench::ReportRate(state, "floor_records_per_s", seconds[0], kRecords);
    bench::ReportRate(state, "log_records_per_s", seconds[1], kRecords);
    bench::ReportRate(state, "one_writer_floor_records_per_s", seconds[2], kRecords);
    bench::ReportRatio(state, "ratio", bench::Ratio(bench::RatioKind::kSpeed, seconds[1], kRecords, seconds[0], kRecords));
    bench::ReportRatio(state, "one_writer_ratio",
                       bench::Ratio(bench::RatioKind::kSpeed, seconds[1], kRecords, seconds[2], kRecords));
}
BENCHMARK(BM_EventLogFourSessions)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
