// The virus-handling event log: one append-only file next to the library ("<library
// path>.evl") in which every threat found or handled leaves one record. A record is one
// compact JSON object with its line feed, then the bytes 00 0D 0A, written in one call.
//
// Writers of several sessions (and of other processes, each with a handle of its own) may
// log at once. A record is queued whole; the log elects one writer at a time (the one
// election of the write path), which writes what is queued, each batch in one write at
// the file's end under one lock of the file's byte range (one pair of lock requests per
// batch, not per record), until nothing is left. A record is written by the writer that
// took it, before that one returns; the last use given back writes what is queued before
// the file closes. The byte range is waited for a bounded time. A write that fails (a full
// disk, the range held too long) takes back what it wrote, so that the file holds whole
// records only; it is told to the debug log once per run of failures, and its records
// wait at the head of the queue, within 1 MiB, for the next record's writer or that close
// (what did not fit is counted and told when the run ends). Opening and closing never wait
// behind a write: a write holds the file it writes to.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "base/shared_use.h"
#include "base/win_handles.h"
#include "callback/callback_locks.h"

namespace zel {

// A file that holds this many bytes or more when the log is opened is moved to ".old".
constexpr uint64_t kEventLogRotationSize = 512000;

class ScanEventLog {
public:
    // The process-wide log: a function-local static rather than a Singleton<> (whose
    // lock serves load-time users): nothing reaches the log at load time, the session
    // manager opens it, so the language's guarded initialisation is enough.
    static ScanEventLog& Instance();

    // A log of the given file, opened by its first use.
    explicit ScanEventLog(std::wstring path) : path_(std::move(path)) {}
    ScanEventLog(const ScanEventLog&) = delete;
    ScanEventLog& operator=(const ScanEventLog&) = delete;

    // The log opens and closes only through its uses: it stays open while any
    // initialised provider uses it (each session manager holds one use, EventLogUse).
    // TakeUse: one use more when the log is open for it: opens the file when it is not
    // open and answers that open's code (E_FAIL when it cannot be opened: then no use is
    // taken, and the next take tries again), else 0. GiveBackUse: one use fewer; the last
    // one closes the file for new records and writes what is queued, unless a running
    // writer does (it then returns at once). A use never taken is not given back.
    HRESULT TakeUse();
    void GiveBackUse();

    // The writer election in two steps, so that a caller can hand records over under a
    // lock of its own (which then fixes their order) and write after leaving it. Queue:
    // the texts (each a record without its trailer, which is added when written) go to
    // the end of the queue in the order given.
    // kWrite: the caller has become the writer and must call WriteQueued, holding no
    // lock; kTaken: the running writer writes them before it stops (after a failed write
    // they wait for the next one); kDropped: closed.
    enum class Queued { kDropped, kTaken, kWrite };
    [[nodiscard]] Queued Queue(std::vector<std::string> texts);
    // The writer's work: writes queued batches until none is left or a write fails; the
    // first batch's code (E_FAIL when its write failed or fell short). An exception (an allocation) ends
    // the writing with it, so that the next record elects a writer again.
    HRESULT WriteQueued();

private:
    friend class ScanAccessForTesting;  // tests' own; never built into the library

    using Batch = std::vector<std::string>;
    using SharedFile = std::shared_ptr<const UniqueFileHandle>;
    // What one batch's write came to.
    struct BatchWrite {
        HRESULT result = 0;  // E_FAIL when the lock or the write failed or fell short
        DWORD error = 0;     // the system's error; ERROR_TIMEOUT: the byte range stayed held
        // The batch's records that stay in the file: all on success; none after a failure
        // taken back; those before the cut when it could not be taken back.
        size_t kept = 0;
    };

    // With useLock_ held: opening path_ for new records (E_FAIL when it cannot be
    // opened), and closing it to them: true when the caller has become the writer of what
    // is queued and must call WriteQueued, holding no lock.
    HRESULT OpenHeld();
    [[nodiscard]] bool CloseHeld();
    HRESULT WriteUntilEmpty();
    BatchWrite WriteBatch(HANDLE file, const Batch& batch);
    void KeepUnwritten(Batch batch, const BatchWrite& write);
    // After a successful write: the end of a run of failures, told when it dropped records.
    void EndFailureRun();

    // Records that could not be written wait for the next write within this many bytes.
    static constexpr size_t kUnwrittenBytes = size_t(1) << 20;
    // How long a write waits for the file's byte range (held by another process's writer).
    static constexpr DWORD kRangeWaitMilliseconds = 1000;

    // path_ and uses_: the opening and closing, one at a time; never held by a write.
    RankedLock useLock_{CallbackLockRank::kEventLogFile};
    std::wstring path_;
    int uses_ = 0;
    // What the writers share; held only to queue, take or give back records and marks.
    RankedLock queueLock_{CallbackLockRank::kEventLogPending};
    SharedFile file_;     // open for new records (null: closed)
    SharedFile closing_;  // closed, with records queued before the close still to write
    Batch queued_;
    bool writing_ = false;       // a writer is writing queued_ until it is empty
    bool writeFailing_ = false;  // the last write failed: the debug log has been told
    size_t droppedInRun_ = 0;    // records dropped since then, told when the run ends
};

// A session manager's use of the event log.
using EventLogUse = SharedUse<ScanEventLog, &ScanEventLog::Instance>;

// The library's log path: its module file name with ".evl" appended.
std::wstring EventLogPath();

// A threat's record text (before the trailer): a type 1 record, compact, with its line
// feed. Null file or virus texts are logged as "invalid_file_name" / "invalid_virus_name".
std::string ThreatRecordText(const wchar_t* file, const wchar_t* virus, const wchar_t* proc, const wchar_t* msg);

// Record building steps.
void StampRecord(Json::Value& record, int type);  // "type" (a number) and "time"
HRESULT SetStringField(Json::Value& record, const char* name, const char* text);
HRESULT SetIntField(Json::Value& record, const char* name, int value);
std::string FormatRecord(const Json::Value& record);  // compact, ends with a line feed

// The local time as the log writes it: "YYYY-MM-DD hh:mm:ss " (20 characters).
std::string EventLogTimeText(const SYSTEMTIME& time);

}  // namespace zel
