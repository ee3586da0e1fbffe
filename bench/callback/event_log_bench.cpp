// Event-log records from four sessions writing at once, against the floor of the work
// every record must have done: the same record built as a JSON object from the same
// texts (UTF-16 to UTF-8, once each), printed compact with its line feed and trailer, and
// written to a file opened for appending with one WriteFile under a lock of the process
// around the append, on four threads. That lock is the least that keeps every record:
// under Wine, appends of four threads without it lose records. A third run adds the
// byte-range lock of the file that the log takes around the append (which keeps the
// records of two handles of the file), to tell how much of the log's cost it is. Every
// run's records are counted in its file at the end.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <json/value.h>
#include <json/writer.h>

#include <cstdio>
#include <string>

#include "bench_support/event_log_records.h"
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

// The floor's lock around the append, and whether the file's byte-range lock is added.
enum class Exclusion { kProcessLock, kWithByteRangeLock };

CriticalSection floorLock;

void WriteRecordBytes(HANDLE file, const std::string& text, Exclusion exclusion) {
    DWORD written = 0;
    CriticalSectionLock hold(floorLock);
    if (exclusion == Exclusion::kProcessLock) {
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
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

UniqueFileHandle OpenForAppending(const std::wstring& path) {
    return UniqueFileHandle(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
}

void BM_EventLogFourSessions(benchmark::State& state) {
    const std::wstring logPath = BenchFile(L"zel-bench-records.evl");
    const std::wstring floorPath = BenchFile(L"zel-bench-floor.evl");
    const std::wstring lockedPath = BenchFile(L"zel-bench-floor-locked.evl");
    for (const std::wstring& path : {logPath, floorPath, lockedPath, logPath + L".old"}) DeleteFileW(path.c_str());
    ScanEventLog::Instance().OpenFile(logPath);
    UniqueFileHandle floorFile = OpenForAppending(floorPath);
    UniqueFileHandle lockedFile = OpenForAppending(lockedPath);
    if (!ScanEventLog::Instance().IsOpen() || !floorFile || !lockedFile) {
        return state.SkipWithError("cannot open the files");
    }

    const auto seconds = bench::Interleave(
        state, {FloorOnFourThreads(floorFile.get(), Exclusion::kProcessLock),
                [] {
                    return bench::ParallelSeconds(kSessions, [] {
                        for (int i = 0; i < kRecordsPerSession; ++i)
                            ScanEventLog::Instance().WriteRecord(kFile, kVirus, kProc, kMsg);
                    });
                },
                FloorOnFourThreads(lockedFile.get(), Exclusion::kWithByteRangeLock)});
    ScanEventLog::Instance().Close();
    floorFile.reset();
    lockedFile.reset();
    if (!seconds.empty()) {
        constexpr double kRecords = kSessions * kRecordsPerSession;
        const double written = kRecords * static_cast<double>(seconds[0].size());
        bench::ReportRate(state, "floor_records_per_s", seconds[0], kRecords);
        bench::ReportRate(state, "log_records_per_s", seconds[1], kRecords);
        bench::ReportRate(state, "byte_range_floor_records_per_s", seconds[2], kRecords);
        bench::ReportRatio(state, "ratio",
                           bench::Ratio(bench::RatioKind::kSpeed, seconds[1], kRecords, seconds[0], kRecords));
        bench::ReportRatio(state, "byte_range_floor_ratio",
                           bench::Ratio(bench::RatioKind::kSpeed, seconds[1], kRecords, seconds[2], kRecords));
        // What each file kept of what was written, in percent.
        state.counters["floor_kept_percent"] = 100.0 * bench::CountEventLogRecords(floorPath) / written;
        state.counters["log_kept_percent"] = 100.0 * bench::CountEventLogRecords(logPath) / written;
        state.counters["byte_range_floor_kept_percent"] = 100.0 * bench::CountEventLogRecords(lockedPath) / written;
    }
    for (const std::wstring& path : {logPath, floorPath, lockedPath}) DeleteFileW(path.c_str());
}
BENCHMARK(BM_EventLogFourSessions)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
