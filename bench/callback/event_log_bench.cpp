// Event-log records from four sessions writing at once, against the floor of the work
// every record must have done: the same record built by the log's own steps from the same
// texts (UTF-16 to UTF-8, once each), printed compact with its line feed and trailer, and
// written to a file opened for appending on four threads, with no more than a lock of the
// process around the writes. Under Wine, appends of four threads without such a lock lose
// records. The judged floor writes the way the log does, records queued whole and one
// thread at a time writing what is queued in one WriteFile, so the ratio is the price of
// what the log adds: the file's byte-range lock around each batch. Two further runs tell
// what a write per record costs: each record in its own WriteFile under the in-process
// lock, and with the byte-range lock around each, as the log did before it took one per
// batch. Every run's records are counted in its file at the end.
//
// Under Wine the threads' allocations all take the one heap lock, so four threads that
// build records make fewer of them in a second than one thread alone (the last run: the
// judged floor's records on one thread); the log's writer spends each batch's byte-range
// lock, a server call, away from the heap, and the three others contend the less for it.
//
// The reason for the byte-range lock, two writers of one file, is shown at the end: the
// log's four threads write while a second process (this program, started again) writes
// through a log object of its own, its own handle of the same file, and a second log
// object of this process does the same; every record of the three must be in the file,
// whole.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>

#include "bench_support/event_log_records.h"
#include "bench_support/interleaved_ratio.h"
#include "bench_support/parallel_run.h"
#include "callback/scan_event_log.h"
#include "scan/scan_access_for_testing.h"
#include "support/event_log_writes.h"
#include "base/win_handles.h"

namespace zel {
namespace {

constexpr int kSessions = 4;
constexpr int kRecordsPerSession = 2000;
constexpr int kRepetitions = 7;
constexpr int kMaxRepetitions = 21;  // while the spread cannot tell the goal's side
constexpr int kOtherWriterRecords = 4000;  // by each of the two other writers
const char kSecondWriterSwitch[] = "--second-event-log-writer";
const wchar_t kFile[] = L"c:\\users\\public\\documents\\archive.zip<inner\\evil.exe>";
const wchar_t kVirus[] = L"EICAR-Test-File";
const wchar_t kProc[] = L"\u5904\u7406\u6210\u529f\uff08\u64cd\u4f5c\uff1a\u5220\u9664\uff09";
const wchar_t kMsg[] = L"\u53d1\u73b0\u75c5\u6bd2";

std::wstring BenchFile(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

// How a floor's record reaches the file: in its own WriteFile under the in-process lock,
// the same with the byte-range lock around it, or queued for a batch.
enum class Exclusion { kProcessLock, kWithByteRangeLock, kBatched };

CriticalSection floorLock;

// The log's way of writing without its byte-range lock: a record is queued whole; the
// thread that finds no writer running becomes it and writes what is queued, a batch in
// one WriteFile, until nothing is left.
class BatchedFloor {
public:
    void Write(HANDLE file, std::string record) {
        {
            CriticalSectionLock hold(floorLock);
            queued_.push_back(std::move(record));
            if (writing_) return;
            writing_ = true;
        }
        for (;;) {
            std::vector<std::string> batch;
            {
                CriticalSectionLock hold(floorLock);
                batch.swap(queued_);
                if (batch.empty()) {
                    writing_ = false;
                    return;
                }
            }
            std::string bytes;
            for (const std::string& queued : batch) bytes += queued;
            DWORD written = 0;
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
    }

private:
    std::vector<std::string> queued_;
    bool writing_ = false;
};

BatchedFloor batchedFloor;

void WriteRecordBytes(HANDLE file, std::string text, Exclusion exclusion) {
    if (exclusion == Exclusion::kBatched) return batchedFloor.Write(file, std::move(text));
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

// The floor's record: the log's own text for it (so that the floor and the log make the
// same allocations, which under Wine's one heap lock decide much of four threads' time),
// with its trailer.
void WriteFloorRecord(HANDLE file, Exclusion exclusion) {
    std::string text = ThreatRecordText(kFile, kVirus, kProc, kMsg);
    text.append("\0\r\n", 3);
    WriteRecordBytes(file, std::move(text), exclusion);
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

// The events by which the second process and this one start writing together.
std::wstring EventName(const char* what, DWORD parent) {
    return L"Local\\zel-bench-evl-" + std::wstring(what, what + strlen(what)) + L"-" + std::to_wstring(parent);
}

// The second process: its own log object on the same file, ready, then its records at the
// go. Answers its exit code (0: every write was taken).
int RunSecondWriter(DWORD parent) {
    ScanEventLog log(BenchFile(L"zel-bench-records.evl"));
    if (log.TakeUse() != 0) return 2;
    UniqueHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName("ready", parent).c_str()));
    UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, EventName("go", parent).c_str()));
    if (!ready || !go) return 3;
    SetEvent(ready.get());
    if (WaitForSingleObject(go.get(), 60000) != WAIT_OBJECT_0) return 4;
    for (int i = 0; i < kOtherWriterRecords; ++i) WriteThreatRecord(log, L"c:\\second\\process.exe", kVirus, kProc, kMsg);
    log.GiveBackUse();
    return 0;
}

// The log's four threads, a second log object of this process and a second process
// writing into one new file at once: the share of their records the file holds whole, in
// percent (100 when every record of the three was kept). -1 when the second process
// could not run.
double TwoWritersKeptPercent(const std::wstring& logPath) {
    DeleteFileW(logPath.c_str());
    const DWORD self = GetCurrentProcessId();
    UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, EventName("ready", self).c_str()));
    UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, EventName("go", self).c_str()));
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" " +
                           std::wstring(kSecondWriterSwitch, kSecondWriterSwitch + strlen(kSecondWriterSwitch)) + L" " +
                           std::to_wstring(self);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!ready || !go ||
        !CreateProcessW(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        return -1;
    }
    UniqueHandle process(started.hProcess), thread(started.hThread);
    ScanEventLog other(logPath);
    test::MoveEventLog(logPath);
    if (WaitForSingleObject(ready.get(), 60000) != WAIT_OBJECT_0 || ScanEventLog::Instance().TakeUse() != 0 ||
        other.TakeUse() != 0) {
        SetEvent(go.get());
        WaitForSingleObject(process.get(), 60000);
        return -1;
    }
    SetEvent(go.get());
    std::thread second([&] {
        for (int i = 0; i < kOtherWriterRecords; ++i) WriteThreatRecord(other, L"c:\\second\\handle.exe", kVirus, kProc, kMsg);
    });
    bench::ParallelSeconds(kSessions, [] {
        for (int i = 0; i < kRecordsPerSession; ++i) WriteThreatRecord(ScanEventLog::Instance(), kFile, kVirus, kProc, kMsg);
    });
    second.join();
    DWORD code = 1;
    WaitForSingleObject(process.get(), 60000);
    GetExitCodeProcess(process.get(), &code);
    other.GiveBackUse();
    ScanEventLog::Instance().GiveBackUse();
    if (code != 0) return -1;
    const double written = kSessions * kRecordsPerSession + 2.0 * kOtherWriterRecords;
    return 100.0 * bench::CountEventLogRecords(logPath) / written;
}

void BM_EventLogFourSessions(benchmark::State& state) {
    const std::wstring logPath = BenchFile(L"zel-bench-records.evl");
    const std::wstring batchedPath = BenchFile(L"zel-bench-floor-batched.evl");
    const std::wstring perRecordPath = BenchFile(L"zel-bench-floor.evl");
    const std::wstring lockedPath = BenchFile(L"zel-bench-floor-locked.evl");
    const std::wstring oneThreadPath = BenchFile(L"zel-bench-floor-one-thread.evl");
    const auto deleteFiles = [&] {
        for (const std::wstring& path : {logPath, batchedPath, perRecordPath, lockedPath, oneThreadPath}) {
            DeleteFileW(path.c_str());
        }
    };
    deleteFiles();
    DeleteFileW((logPath + L".old").c_str());
    test::MoveEventLog(logPath);
    const HRESULT logOpened = ScanEventLog::Instance().TakeUse();
    UniqueFileHandle batchedFile = OpenForAppending(batchedPath);
    UniqueFileHandle perRecordFile = OpenForAppending(perRecordPath);
    UniqueFileHandle lockedFile = OpenForAppending(lockedPath);
    UniqueFileHandle oneThreadFile = OpenForAppending(oneThreadPath);
    if (logOpened != 0 || !batchedFile || !perRecordFile || !lockedFile || !oneThreadFile) {
        return state.SkipWithError("cannot open the files");
    }

    const auto ratio = [](const std::vector<std::vector<double>>& s) {
        return bench::Ratio(bench::RatioKind::kSpeed, s[1], 1, s[0], 1);
    };
    const bench::Goal goal{bench::Goal::kAtLeast, 0.8};
    const auto seconds = bench::InterleaveUntilResolved(
        state, {FloorOnFourThreads(batchedFile.get(), Exclusion::kBatched),
                [] {
                    return bench::ParallelSeconds(kSessions, [] {
                        for (int i = 0; i < kRecordsPerSession; ++i)
                            WriteThreatRecord(ScanEventLog::Instance(), kFile, kVirus, kProc, kMsg);
                    });
                },
                FloorOnFourThreads(perRecordFile.get(), Exclusion::kProcessLock),
                FloorOnFourThreads(lockedFile.get(), Exclusion::kWithByteRangeLock),
                [&oneThreadFile] {
                    return bench::Seconds([&] {
                        for (int i = 0; i < kSessions * kRecordsPerSession; ++i)
                            WriteFloorRecord(oneThreadFile.get(), Exclusion::kBatched);
                    });
                }},
        ratio, goal, kMaxRepetitions);
    ScanEventLog::Instance().GiveBackUse();
    batchedFile.reset();
    perRecordFile.reset();
    lockedFile.reset();
    oneThreadFile.reset();
    if (!seconds.empty()) {
        constexpr double kRecords = kSessions * kRecordsPerSession;
        const double written = kRecords * static_cast<double>(seconds[0].size());
        bench::ReportRate(state, "floor_records_per_s", seconds[0], kRecords);
        bench::ReportRate(state, "log_records_per_s", seconds[1], kRecords);
        bench::ReportRate(state, "per_record_floor_records_per_s", seconds[2], kRecords);
        bench::ReportRate(state, "byte_range_floor_records_per_s", seconds[3], kRecords);
        bench::ReportRate(state, "one_thread_floor_records_per_s", seconds[4], kRecords);
        bench::ReportRatio(state, "ratio", ratio(seconds));
        bench::ReportVerdict(state, "ratio", ratio(seconds), goal, seconds[1].size());
        bench::ReportRatio(state, "per_record_floor_ratio",
                           bench::Ratio(bench::RatioKind::kSpeed, seconds[1], kRecords, seconds[2], kRecords));
        bench::ReportRatio(state, "byte_range_floor_ratio",
                           bench::Ratio(bench::RatioKind::kSpeed, seconds[1], kRecords, seconds[3], kRecords));
        // What each file kept of what was written, in percent.
        state.counters["floor_kept_percent"] = 100.0 * bench::CountEventLogRecords(batchedPath) / written;
        state.counters["log_kept_percent"] = 100.0 * bench::CountEventLogRecords(logPath) / written;
        state.counters["per_record_floor_kept_percent"] = 100.0 * bench::CountEventLogRecords(perRecordPath) / written;
        state.counters["byte_range_floor_kept_percent"] = 100.0 * bench::CountEventLogRecords(lockedPath) / written;
        state.counters["one_thread_floor_kept_percent"] = 100.0 * bench::CountEventLogRecords(oneThreadPath) / written;
    }
    deleteFiles();
    if (!seconds.empty()) {
        state.counters["two_writers_kept_percent"] = TwoWritersKeptPercent(logPath);
    }
    DeleteFileW(logPath.c_str());
}
BENCHMARK(BM_EventLogFourSessions)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions)->UseRealTime();

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], zel::kSecondWriterSwitch) == 0) {
        return zel::RunSecondWriter(static_cast<DWORD>(strtoul(argv[2], nullptr, 10)));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
