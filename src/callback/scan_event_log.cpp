#include "callback/scan_event_log.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include <json/writer.h>

#include "base/module_path.h"
#include "host/debug_log.h"
#include "json/utf_buffers.h"

namespace zel {

namespace {

constexpr char kRecordTrailer[] = {'\0', '\r', '\n'};

// Every writer writes at the file's end as it finds it under the lock below, and only
// there, so that a write that fails can be taken back (the file cut to that end again).
UniqueFileHandle OpenForWriting(const std::wstring& path) {
    return UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// One writer at a time across every handle of the file, in this process or another: the
// end a writer finds stays the end until it has written. The lock is on one byte far past
// any real end, so readers are never blocked. It is waited for a bounded time: a writer
// that holds it long (another process's, a slow disk) makes this write fail, not wait.
class AppendLock {
public:
    AppendLock(HANDLE file, DWORD waitMilliseconds) : file_(file) {
        const ULONGLONG deadline = GetTickCount64() + waitMilliseconds;
        for (DWORD pause = 1;; pause = pause < 16 ? pause * 2 : pause) {
            OVERLAPPED at = LockedByte();
            if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
                locked_ = true;
                return;
            }
            error_ = GetLastError();
            if (error_ != ERROR_LOCK_VIOLATION) return;
            if (GetTickCount64() >= deadline) {
                error_ = ERROR_TIMEOUT;
                return;
            }
            Sleep(pause);
        }
    }
    ~AppendLock() {
        if (!locked_) return;
        OVERLAPPED at = LockedByte();
        UnlockFileEx(file_, 0, 1, 0, &at);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    bool Locked() const { return locked_; }
    DWORD Error() const { return error_; }

private:
    static OVERLAPPED LockedByte() {
        OVERLAPPED at{};
        at.Offset = 0xFFFFFFFE;
        at.OffsetHigh = 0x7FFFFFFF;
        return at;
    }
    HANDLE file_;
    bool locked_ = false;
    DWORD error_ = 0;
};

// The records a run of failed writes dropped (past kUnwrittenBytes), told when it ends.
void TellDropped(size_t dropped, size_t keptBytes) {
    if (dropped == 0) return;
    DebugLog::Instance().Write(kLogFailure,
                               "It failed to keep %lu event-log records while the log could not be written: the "
                               "records waiting past the first %lu bytes were dropped",
                               static_cast<unsigned long>(dropped), static_cast<unsigned long>(keptBytes));
}

bool NeedsRotation(HANDLE file) {
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    return high != 0 || low >= kEventLogRotationSize;
}

// One write call at the given offset of the file; the bytes it wrote.
bool WriteAt(HANDLE file, uint64_t offset, const char* data, DWORD size, DWORD& wrote) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    wrote = 0;
    return WriteFile(file, data, size, &wrote, &at) != FALSE;
}

bool CutTo(HANDLE file, uint64_t size) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

}  // namespace

ScanEventLog& ScanEventLog::Instance() {
    static ScanEventLog log(EventLogPath());
    return log;
}

HRESULT ScanEventLog::OpenHeld() {
    if (path_.empty()) return E_FAIL;
    UniqueFileHandle file = OpenForWriting(path_);
    if (!file) return E_FAIL;
    if (NeedsRotation(file.get())) {
        file.reset();
        MoveFileExW(path_.c_str(), (path_ + L".old").c_str(), MOVEFILE_REPLACE_EXISTING);
        file = OpenForWriting(path_);
        if (!file) return E_FAIL;
    }
    SharedFile open = std::make_shared<const UniqueFileHandle>(std::move(file));
    RankedLockHold queue(queueLock_);
    file_ = std::move(open);
    return 0;
}

HRESULT ScanEventLog::TakeUse() {
    RankedLockHold hold(useLock_);
    if (uses_ == 0) {
        const HRESULT opened = OpenHeld();
        if (FAILED(opened)) return opened;
    }
    ++uses_;
    return 0;
}

void ScanEventLog::GiveBackUse() {
    {
        RankedLockHold hold(useLock_);
        if (uses_ == 0 || --uses_ > 0) return;
        if (!CloseHeld()) return;
    }
    try {
        WriteQueued();
    } catch (...) {
        DebugLog::Instance().Write(kLogFailure, "It failed to write the waiting event-log records as the log closed "
                                                "(out of memory); they are lost");
    }
}

bool ScanEventLog::CloseHeld() {
    SharedFile closed;  // closed here, or by the last writer that holds it
    size_t dropped = 0;
    {
        RankedLockHold queue(queueLock_);
        closed.swap(file_);
        if (!queued_.empty()) {
            closing_ = closed;
            if (writing_) return false;  // the running writer writes them with it
            writing_ = true;
            return true;
        }
        if (!writing_) {
            // Nothing waits: a run of failures that is still on ends with the close.
            writeFailing_ = false;
            dropped = std::exchange(droppedInRun_, 0);
        }
    }
    TellDropped(dropped, kUnwrittenBytes);
    return false;
}

ScanEventLog::Queued ScanEventLog::Queue(std::vector<std::string> texts) {
    RankedLockHold queue(queueLock_);
    if (!file_) return Queued::kDropped;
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
        Batch batch;
        SharedFile file;
        {
            RankedLockHold queue(queueLock_);
            batch.swap(queued_);
            if (batch.empty()) {
                writing_ = false;
                file.swap(closing_);  // closed after the lock is left
                return ownBatch;
            }
            file = file_ ? file_ : closing_;
        }
        BatchWrite written;
        if (file) {
            written = WriteBatch(file->get(), batch);
        } else {  // what a writer that failed by an exception left after the close
            written.result = E_FAIL;
            written.error = ERROR_INVALID_HANDLE;
        }
        if (first) ownBatch = written.result;
        if (SUCCEEDED(written.result)) {
            EndFailureRun();
            continue;
        }
        KeepUnwritten(std::move(batch), written);
        return ownBatch;
    }
}

void ScanEventLog::EndFailureRun() {
    size_t dropped = 0;
    {
        RankedLockHold queue(queueLock_);
        if (!writeFailing_) return;
        writeFailing_ = false;
        dropped = std::exchange(droppedInRun_, 0);
    }
    TellDropped(dropped, kUnwrittenBytes);
}

// After a failed write: the batch's records that are not in the file go back to the head
// of the queue (they were taken from there, so nothing is reordered; none that stays in
// the file is written again, so nothing doubles), within kUnwrittenBytes, oldest first;
// the writer stops, and the next record's writer tries again. Once the log is closed no
// writer comes: what waits is lost, and told. The debug log hears of the first failure of
// a run; the records dropped in it are counted and told when it ends.
void ScanEventLog::KeepUnwritten(Batch batch, const BatchWrite& write) {
    size_t waiting = 0, lost = 0, droppedInRun = 0;
    bool firstFailure = false;
    SharedFile closed;  // closed after the lock is left
    {
        RankedLockHold queue(queueLock_);
        Batch unwritten(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(write.kept)),
                        std::make_move_iterator(batch.end()));
        unwritten.insert(unwritten.end(), std::make_move_iterator(queued_.begin()), std::make_move_iterator(queued_.end()));
        queued_.clear();
        writing_ = false;
        if (!file_) {
            lost = unwritten.size();
            closed.swap(closing_);
            writeFailing_ = false;
            droppedInRun = std::exchange(droppedInRun_, 0);
        } else {
            size_t bytes = 0, kept = 0;
            for (const std::string& record : unwritten) {
                if (bytes + record.size() > kUnwrittenBytes) break;
                bytes += record.size();
                ++kept;
            }
            droppedInRun_ += unwritten.size() - kept;
            unwritten.resize(kept);
            queued_.swap(unwritten);
            waiting = kept;
            firstFailure = !writeFailing_;
            writeFailing_ = true;
        }
    }
    DebugLogImpl& log = DebugLog::Instance();
    if (lost > 0) {
        log.Write(kLogFailure, "It failed to write %lu event-log records as the log closed (system error %lu); they "
                               "are lost",
                  static_cast<unsigned long>(lost), write.error);
        TellDropped(droppedInRun, kUnwrittenBytes);
    } else if (firstFailure && write.error == ERROR_TIMEOUT) {
        log.Write(kLogFailure,
                  "It failed to write the event log: another writer held its file for %lu ms; %lu records wait for "
                  "the next write",
                  static_cast<unsigned long>(kRangeWaitMilliseconds), static_cast<unsigned long>(waiting));
    } else if (firstFailure) {
        log.Write(kLogFailure, "It failed to write the event log (system error %lu); %lu records wait for the next "
                               "write",
                  write.error, static_cast<unsigned long>(waiting));
    }
}

// The batch's records one after another, each with its trailer, in one write at the
// file's end: under Wine every write made while the file holds a byte-range lock costs
// about as much as the lock itself. A write that the system takes only in part goes on
// with the rest, still under the lock, until a call writes nothing; one that fails is
// taken back: the file is cut to the end it had, so it never holds part of a record.
ScanEventLog::BatchWrite ScanEventLog::WriteBatch(HANDLE file, const Batch& batch) {
    size_t total = 0;
    for (const std::string& record : batch) total += record.size() + sizeof kRecordTrailer;
    std::string bytes;
    bytes.reserve(total);
    for (const std::string& record : batch) bytes.append(record).append(kRecordTrailer, sizeof kRecordTrailer);
    BatchWrite write;
    write.result = E_FAIL;
    const AppendLock writer(file, kRangeWaitMilliseconds);
    if (!writer.Locked()) {
        write.error = writer.Error();
        return write;
    }
    LARGE_INTEGER end;
    if (!GetFileSizeEx(file, &end)) {
        write.error = GetLastError();
        return write;
    }
    const uint64_t start = static_cast<uint64_t>(end.QuadPart);
    size_t written = 0;
    while (written < bytes.size()) {
        DWORD wrote = 0;
        const DWORD size = static_cast<DWORD>(bytes.size() - written);
        if (!WriteAt(file, start + written, bytes.data() + written, size, wrote)) {
            write.error = GetLastError();
            break;
        }
        if (wrote == 0) {
            write.error = ERROR_HANDLE_DISK_FULL;
            break;
        }
        written += wrote;
    }
    if (written == bytes.size()) {
        write.result = 0;
        write.kept = batch.size();
        return write;
    }
    if (written == 0 || CutTo(file, start)) return write;
    // The cut could not be taken back: the records before it stay (written again, they
    // would double); the file ends in part of the next one.
    const DWORD cutError = GetLastError();
    for (size_t end = 0; write.kept < batch.size(); ++write.kept) {
        end += batch[write.kept].size() + sizeof kRecordTrailer;
        if (end > written) break;
    }
    DebugLog::Instance().Write(kLogFailure,
                               "It failed to take back part of an event-log record (system error %lu); the log file "
                               "ends in it",
                               cutError);
    return write;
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
