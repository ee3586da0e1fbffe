// The virus-handling event log: one append-only file next to the library ("<library
// path>.evl") in which every threat found or handled leaves one record. A record is one
// compact JSON object with its line feed, then the bytes 00 0D 0A, written in one call.
//
// Writers of several sessions (and of other processes, each with a handle of its own) may
// log at once. A record is queued whole; the log elects one writer at a time (the one
// election of the write path), which writes what is queued, each batch in one write
// under one lock of the file's byte range (one pair of lock requests per batch, not per
// record), until nothing is left. A record is written before its WriteLine returns, or by
// the writer that took it, before that one returns; Close writes what is queued. A write
// that fails (a full disk) is told to the debug log once per run of failures; its records
// wait at the head of the queue, within 1 MiB, for the next record's writer or Close.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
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

    ScanEventLog() = default;
    ScanEventLog(const ScanEventLog&) = delete;
    ScanEventLog& operator=(const ScanEventLog&) = delete;

    // Opens the library's own log. E_FAIL when already open or not openable.
    HRESULT Open();
    // The same for a given file (the library's path is only the default).
    HRESULT OpenFile(const std::wstring& path);
    HRESULT Close();
    bool IsOpen();

    // The log stays open while any initialised provider uses it (each session manager
    // holds one use, EventLogUse). TakeUse: one use more; opens the library's own log
    // when it is not open and answers that open's code, else 0. GiveBackUse: one use
    // fewer; the last one closes the log (whichever file is open). A use never taken is
    // not given back.
    HRESULT TakeUse();
    void GiveBackUse();

    // Builds and writes one record; always 0 (a record that cannot be written is dropped).
    // Null file or virus texts are logged as "invalid_file_name" / "invalid_virus_name".
    HRESULT WriteRecord(const wchar_t* file, const wchar_t* virus, const wchar_t* proc, const wchar_t* msg);

    // Writes the text and 00 0D 0A in one call. E_INVALIDARG when closed or the text is
    // null or empty; E_FAIL when a write of this caller's batch fails or falls short (a
    // record that another writer took is reported as written).
    HRESULT WriteLine(const char* text);

    // The writer election in two steps, so that a caller can hand records over under a
    // lock of its own (which then fixes their order) and write after leaving it. Queue:
    // the texts (as WriteLine takes them; the trailer is added when written) go to the end
    // of the queue in the order given.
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
    using Batch = std::vector<std::string>;
    // With fileLock_ held: Open and Close of the file.
    HRESULT OpenHeld(const std::wstring& path);
    void CloseHeld();
    HRESULT WriteUntilEmpty();
    // WriteLine's steps after its checks, on a text that is not empty.
    HRESULT WriteText(std::string text);
    // One batch in one write under one byte-range lock; E_FAIL (and the system's error)
    // when the lock or the write failed or fell short. untouched: the first record of
    // which no byte reached the file (the batch's size when all were written).
    HRESULT WriteBatch(const Batch& batch, size_t& untouched, DWORD& error);
    void KeepUnwritten(Batch batch, size_t untouched, DWORD error);

    // Records that could not be written wait for the next write within this many bytes.
    static constexpr size_t kUnwrittenBytes = size_t(1) << 20;

    // file_, uses_, the failure marks and one batch's write; keeps Open and Close away
    // from a running write.
    RankedLock fileLock_{CallbackLockRank::kEventLogFile};
    UniqueFileHandle file_;
    int uses_ = 0;
    bool writeFailing_ = false;  // the last write failed: the debug log has been told
    bool droppedInRun_ = false;  // records were dropped since then: told as well
    // queued_, writing_ and open_; held only to queue or take records.
    RankedLock queueLock_{CallbackLockRank::kEventLogPending};
    Batch queued_;
    bool writing_ = false;  // a writer is writing queued_ until it is empty
    bool open_ = false;     // file_ is open (read under queueLock_ by the writers)
};

// A session manager's use of the event log.
using EventLogUse = SharedUse<ScanEventLog, &ScanEventLog::Instance>;

// The library's log path: its module file name with ".evl" appended.
std::wstring EventLogPath();

// The text WriteRecord writes for a threat (before the trailer): a type 1 record, compact,
// with its line feed.
std::string ThreatRecordText(const wchar_t* file, const wchar_t* virus, const wchar_t* proc, const wchar_t* msg);

// Record building steps.
void StampRecord(Json::Value& record, int type);  // "type" (a number) and "time"
HRESULT SetStringField(Json::Value& record, const char* name, const char* text);
HRESULT SetIntField(Json::Value& record, const char* name, int value);
std::string FormatRecord(const Json::Value& record);  // compact, ends with a line feed

// The local time as the log writes it: "YYYY-MM-DD hh:mm:ss " (20 characters).
std::string EventLogTimeText(const SYSTEMTIME& time);

}  // namespace zel
