#include "callback/scan_event_log.h"

#include <cstdio>
#include <iterator>

#include <json/writer.h>

#include "base/module_path.h"
#include "host/debug_log.h"
#include "json/utf_buffers.h"

namespace zel {

namespace {

constexpr char kRecordTrailer[] = {'\0', '\r', '\n'};

// Append access (no write-data right): the system writes each record at the file's real
// end, so writers in other processes (each with a handle of its own) never overwrite it.
// Read access is only there for the writers' lock below, which the system grants only
// to a handle that may read or write data.
UniqueFileHandle OpenForAppending(const std::wstring& path) {
    return UniqueFileHandle(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
}

// One writer at a time across every handle of the file, in this process or another: not
// every system makes an append atomic between two handles (Wine finds the end and then
// writes). The lock is on one byte far past any real end, so readers are never blocked.
class AppendLock {
public:
    explicit AppendLock(HANDLE file) : file_(file) {
        OVERLAPPED at = LockedByte();
        locked_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != FALSE;
    }
    ~AppendLock() {
        if (!locked_) return;
        OVERLAPPED at = LockedByte();
        UnlockFileEx(file_, 0, 1, 0, &at);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    bool Locked() const { return locked_; }

private:
    static OVERLAPPED LockedByte() {
        OVERLAPPED at{};
        at.Offset = 0xFFFFFFFE;
        at.OffsetHigh = 0x7FFFFFFF;
        return at;
    }
    HANDLE file_;
    bool locked_ = false;
};

bool NeedsRotation(HANDLE file) {
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    return high != 0 || low >= kEventLogRotationSize;
}

}  // namespace

ScanEventLog& ScanEventLog::Instance() {
    static ScanEventLog log(EventLogPath());
    return log;
}

HRESULT ScanEventLog::OpenHeld() {
    if (file_ || path_.empty()) return E_FAIL;
    UniqueFileHandle file = OpenForAppending(path_);
    if (!file) return E_FAIL;
    if (NeedsRotation(file.get())) {
        file.reset();
        MoveFileExW(path_.c_str(), (path_ + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
        file = OpenForAppending(path_);
        if (!file) return E_FAIL;
    }
    SetFilePointer(file.get(), 0, nullptr, FILE_END);
    file_ = std::move(file);
    RankedLockHold queue(queueLock_);
    open_ = true;
    return 0;
}

HRESULT ScanEventLog::TakeUse() {
    RankedLockHold hold(fileLock_);
    if (!file_) {
        const HRESULT opened = OpenHeld();
        if (FAILED(opened)) return opened;
    }
    ++uses_;
    return 0;
}

void ScanEventLog::GiveBackUse() {
    RankedLockHold hold(fileLock_);
    if (uses_ == 0 || --uses_ > 0) return;
    CloseHeld();
}

void ScanEventLog::CloseHeld() {
    Batch rest;
    {
        RankedLockHold queue(queueLock_);
        rest.swap(queued_);
        open_ = false;
    }
    if (file_ && !rest.empty()) {
        size_t untouched = rest.size();
        DWORD error = 0;
        if (FAILED(WriteBatch(rest, untouched, error))) {
            DebugLog::Instance().Write(kLogFailure,
                                       "It failed to write %lu event-log records as the log closed (system error %lu); "
                                       "they are lost",
                                       static_cast<unsigned long>(rest.size()), error);
        }
    }
    writeFailing_ = false;
    file_.reset();
}

ScanEventLog::Queued ScanEventLog::Queue(std::vector<std::string> texts) {
    RankedLockHold queue(queueLock_);
    if (!open_) return Queued::kDropped;
    if (queued_.empty()) {
        queued_.swap(texts);
    } else {
        queued_.insert(queued_.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    }
    if (writing_) return Queued::kTaken;
    writing_ = true;
    return Queued::kWrite;
}

HRESULT ScanEventLog::WriteQueued() {
    try {
        return WriteUntilEmpty();
    } catch (...) {
        // The batch in hand is lost; the mark must not stay, or every later record would
        // only be queued. What is still queued goes with the next record's writer.
        RankedLockHold queue(queueLock_);
        writing_ = false;
        throw;
    }
}

HRESULT ScanEventLog::WriteUntilEmpty() {
    HRESULT ownBatch = 0;
    for (bool first = true;; first = false) {
        // The batch is taken with the file lock held, so that Close, which writes what is
        // still queued, never meets a batch that was taken but not yet written.
        RankedLockHold hold(fileLock_);
        Batch batch;
        {
            RankedLockHold queue(queueLock_);
            batch.swap(queued_);
            if (batch.empty()) {
                writing_ = false;
                return ownBatch;
            }
        }
        size_t untouched = batch.size();
        DWORD error = ERROR_INVALID_HANDLE;
        const HRESULT written = file_ ? WriteBatch(batch, untouched, error) : E_FAIL;
        if (first) ownBatch = written;
        if (SUCCEEDED(written)) {
            writeFailing_ = false;
            continue;
        }
        KeepUnwritten(std::move(batch), untouched, error);
        return ownBatch;
    }
}

// With fileLock_ held, after a failed write: the batch's records of which no byte reached
// the file go back to the head of the queue (they were taken from there, so nothing is
// reordered; a record cut by a short write is not written again, so nothing doubles),
// within kUnwrittenBytes, oldest first; the writer stops, and the next record's writer
// tries again. The debug log hears of the first failure of a run and of the first record
// dropped in it.
void ScanEventLog::KeepUnwritten(Batch batch, size_t untouched, DWORD error) {
    size_t kept = 0, dropped = 0, waiting = 0;
    {
        RankedLockHold queue(queueLock_);
        Batch unwritten(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(untouched)),
                        std::make_move_iterator(batch.end()));
        unwritten.insert(unwritten.end(), std::make_move_iterator(queued_.begin()), std::make_move_iterator(queued_.end()));
        size_t bytes = 0;
        for (const std::string& record : unwritten) {
            if (bytes + record.size() > kUnwrittenBytes) break;
            bytes += record.size();
            ++kept;
        }
        dropped = unwritten.size() - kept;
        unwritten.resize(kept);
        queued_.swap(unwritten);
        waiting = queued_.size();
        writing_ = false;
    }
    if (!writeFailing_) {
        writeFailing_ = true;
        droppedInRun_ = false;
        DebugLog::Instance().Write(kLogFailure,
                                   "It failed to write the event log (system error %lu); %lu records wait for the "
                                   "next write",
                                   error, static_cast<unsigned long>(waiting));
    }
    if (dropped > 0 && !droppedInRun_) {
        droppedInRun_ = true;
        DebugLog::Instance().Write(kLogFailure,
                                   "It failed to keep %lu event-log records while the log cannot be written: records "
                                   "past the first %lu bytes waiting are dropped",
                                   static_cast<unsigned long>(dropped), static_cast<unsigned long>(kUnwrittenBytes));
    }
}

// The batch's records one after another, each with its trailer, in one write: under Wine
// every write made while the file holds a byte-range lock costs about as much as the lock
// itself.
HRESULT ScanEventLog::WriteBatch(const Batch& batch, size_t& untouched, DWORD& error) {
    untouched = 0;
    size_t total = 0;
    for (const std::string& record : batch) total += record.size() + sizeof kRecordTrailer;
    std::string bytes;
    bytes.reserve(total);
    for (const std::string& record : batch) bytes.append(record).append(kRecordTrailer, sizeof kRecordTrailer);
    AppendLock writer(file_.get());
    if (!writer.Locked()) {
        error = GetLastError();
        return E_FAIL;
    }
    // A short write goes on with the rest, still under the lock, until a call writes
    // nothing.
    size_t written = 0;
    while (written < bytes.size()) {
        DWORD wrote = 0;
        const DWORD size = static_cast<DWORD>(bytes.size() - written);
        if (!WriteFile(file_.get(), bytes.data() + written, size, &wrote, nullptr)) {
            error = GetLastError();
            break;
        }
        if (wrote == 0) {
            error = ERROR_HANDLE_DISK_FULL;
            break;
        }
        written += wrote;
    }
    if (written == bytes.size()) {
        untouched = batch.size();
        return 0;
    }
    // The first record of which no byte was written.
    for (size_t end = 0; untouched < batch.size() && end < written; ++untouched) {
        end += batch[untouched].size() + sizeof kRecordTrailer;
    }
    return E_FAIL;
}

std::wstring EventLogPath() {
    std::wstring path;
    if (GetModuleFilePath(SelfModule(), path) != 0) return std::wstring();
    return path + L".evl";
}

std::string ThreatRecordText(const wchar_t* file, const wchar_t* virus, const wchar_t* proc, const wchar_t* msg) {
    Json::Value record(Json::objectValue);
    StampRecord(record, 1);
    SetStringField(record, "file", file ? Utf16ToUtf8Buffer(file).Text() : "invalid_file_name");
    SetStringField(record, "rdesc", virus ? Utf16ToUtf8Buffer(virus).Text() : "invalid_virus_name");
    SetStringField(record, "msg", Utf16ToUtf8Buffer(msg ? msg : L"").Text());
    SetStringField(record, "proc", Utf16ToUtf8Buffer(proc ? proc : L"").Text());
    return FormatRecord(record);
}

void StampRecord(Json::Value& record, int type) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    SetIntField(record, "type", type);
    SetStringField(record, "time", EventLogTimeText(now).c_str());
}

HRESULT SetStringField(Json::Value& record, const char* name, const char* text) {
    if (name == nullptr || text == nullptr) return E_INVALIDARG;
    record[name] = text;
    return 0;
}

HRESULT SetIntField(Json::Value& record, const char* name, int value) {
    if (name == nullptr) return E_INVALIDARG;
    record[name] = value;
    return 0;
}

std::string FormatRecord(const Json::Value& record) {
    Json::FastWriter writer;
    return writer.write(record);
}

std::string EventLogTimeText(const SYSTEMTIME& time) {
    char text[256];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d ", time.wYear, time.wMonth, time.wDay,
             time.wHour, time.wMinute, time.wSecond);
    return text;
}

}  // namespace zel
