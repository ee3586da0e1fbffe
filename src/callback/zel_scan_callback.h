// The per-session object that receives the scan engine's events and answers the
// session's queries. One object per scan session: the session manager registers its
// two engine views with the session's engine task and reads the session back through
// IZelScanQueryEx.
//
// Locks, always taken in this order (callback_locks.h checks it on every entry): the
// engine-event lock (one object event or verdict batch at a time), the main lock
// (recursive: the threat book, the counters, the progress state, the current objects,
// the sampled names), the drive lock (the drive items), and the event-log queue's lock
// (a leaf). The event-log writer lock is taken only with none of them held, after an
// event, and then the log file's own lock. Nothing that asks the file system or writes
// the log runs inside the engine-event or the main lock: the path of a file a full-disk
// scan begins is queued after the event has left its locks (its size on disk is read
// when the progress asks, begun_file_sizes.h), and the event's log records are queued
// and written after it has left its locks.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/boundary_guard.h"
#include "base/qor_com_root.h"
#include "base/win_handles.h"
#include "callback/begun_file_sizes.h"
#include "callback/callback_locks.h"
#include "callback/drive_items.h"
#include "callback/event_log_queue.h"
#include "callback/name_sampler.h"
#include "callback/progress_state.h"
#include "callback/sampler_thread.h"
#include "callback/scan_counters.h"
#include "callback/threat_book.h"
#include "callback/zel_scan_query.h"
#include "engine/dov_callbacks.h"
#include "service/status_records.h"
#include "service/threat_records.h"

namespace zel {

class ZelScanCallbackEx final : public Dov::IDovScanCallBack,
                          public Dov::IDovNetDetectCallBack,
                          public IZelScanQueryEx,
                          public QorComRoot<ZelScanCallbackEx, QorRefCnt> {
public:
    // Creates an object and answers its view for iid; on success the caller holds the
    // only reference. A failed construction or query answers its code and leaves nothing.
    static HRESULT CreateInstance(REFIID iid, void** out);

    // IUnknown, shared by every view.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Dov::IDovScanCallBack
    HRESULT STDMETHODCALLTYPE OnScanError(HRESULT code, DWORD, DWORD, DWORD, DWORD) override;
    HRESULT STDMETHODCALLTYPE OnObjectBegin(Dov::IDovScanObject* object) override;
    HRESULT STDMETHODCALLTYPE OnObjectEnd(Dov::IDovScanObject* object) override;
    HRESULT STDMETHODCALLTYPE CheckObjectError(Dov::IDovScanObject* object) override;
    HRESULT STDMETHODCALLTYPE RecheckObjectError(Dov::IDovScanObject* object) override;

    // Dov::IDovNetDetectCallBack: only the verdict batches matter.
    HRESULT STDMETHODCALLTYPE OnNetDetectQueued(DWORD) override { return 0; }
    HRESULT STDMETHODCALLTYPE OnNetDetectProgress(DWORD, DWORD) override { return 0; }
    HRESULT STDMETHODCALLTYPE OnNetDetectResults(Dov::IDovScanObject** items, DWORD count) override;
    HRESULT STDMETHODCALLTYPE OnNetDetectFailed(DWORD, DWORD) override { return 0; }

    // IZelScanQuery
    HRESULT STDMETHODCALLTYPE QueryStatus(ScanSessionStatus* status) override;
    HRESULT STDMETHODCALLTYPE QueryFilevirusThreats(uint32_t start, uint32_t count,
                                                    FileVirusThreatInfoArray* out) override;
    HRESULT STDMETHODCALLTYPE SetScanningPhase(uint32_t scanning) override;
    HRESULT STDMETHODCALLTYPE GetThreat(uint32_t index, Dov::IDovScanObject** threat) override;
    HRESULT STDMETHODCALLTYPE QueryThreatProcessResult(const ULongArray& indices,
                                                       ThreatProcessResultArray* out) override;
    uint32_t STDMETHODCALLTYPE GetNeedReboot() override;
    HRESULT STDMETHODCALLTYPE MarkStartTime() override;
    HRESULT STDMETHODCALLTYPE MarkEndTime() override;
    HRESULT STDMETHODCALLTYPE GetProcessedCount(uint32_t* count) override;
    HRESULT STDMETHODCALLTYPE SetFinished(uint32_t finished) override;
    HRESULT STDMETHODCALLTYPE GetFinished(uint32_t* finished) override;
    HRESULT STDMETHODCALLTYPE SetAutoClean(uint32_t autoClean) override;
    HRESULT STDMETHODCALLTYPE GetThreatCount(uint32_t* count) override;
    HRESULT STDMETHODCALLTYPE ResetSession() override;
    HRESULT STDMETHODCALLTYPE TakeScannedObjectNames(std::wstring* names) override;
    HRESULT STDMETHODCALLTYPE QueryStatusEx(ScanSessionStatusEx* status) override;
    HRESULT STDMETHODCALLTYPE QueryFilevirusThreatsEx(uint32_t start, uint32_t count,
                                                      FileVirusThreatInfoExArray* out) override;

    // IZelScanQueryEx
    HRESULT STDMETHODCALLTYPE RestoreFiles(const UIntArray& indices, HANDLE token) override;
    HRESULT STDMETHODCALLTYPE QueryProgress(ScanProgressInfo* progress) override;
    HRESULT STDMETHODCALLTYPE SetSampleSize(uint32_t size) override;
    HRESULT STDMETHODCALLTYPE SetUsedBytes(uint64_t bytes) override;
    HRESULT STDMETHODCALLTYPE SetScanType(uint32_t targetType) override;
    HRESULT STDMETHODCALLTYPE SetEstimatedFileCount(uint32_t count) override;
    HRESULT STDMETHODCALLTYPE QueryScannedObjectItems(ScannedObjectItemArray* items) override;
    HRESULT STDMETHODCALLTYPE SetDriveList(const WStringArray& roots) override;
    HRESULT STDMETHODCALLTYPE QueryProcessResultInfo(ProcessResultInfo* info) override;
    HRESULT STDMETHODCALLTYPE SetTotalFileCount(uint64_t count) override;
    HRESULT STDMETHODCALLTYPE SetClassificationOption(uint32_t value) override;
    HRESULT STDMETHODCALLTYPE SetLaunchWay(uint32_t value) override;
    HRESULT STDMETHODCALLTYPE SetStoppedByUser(uint32_t value) override;
    HRESULT STDMETHODCALLTYPE FinishStatistics() override;

    // Drive bookkeeping of a full-disk scan (called by the engine events).
    void AddDriveScanned(const wchar_t* path, uint32_t count);
    void AddDriveThreats(const wchar_t* path, uint32_t count);

    // One pass of the sampler thread (which makes one every 90 ms).
    void SampleCurrentName();

private:
    ZelScanCallbackEx();
    ~ZelScanCallbackEx();
    friend class QorComRoot<ZelScanCallbackEx, QorRefCnt>;

    using EngineRef = ComRef<Dov::IDovScanObject>;
    using ThreatRecords = ThreatBook::Records;

    // The session's classification flags (auto-clean, classification option).
    uint32_t ClassificationFlags() const;

    // Events.
    void ReportObjectError(Dov::IDovScanObject* object);
    // The file begun, under the engine-event lock: answers whether its size on disk is
    // still to be queued (a full-disk session's file that found the queue without room).
    [[nodiscard]] bool BeginFile(Dov::IDovScanObject* view, const Dov::ScanObjectInfo& info);
    // The member begun, under the engine-event lock: the result of its last engine call.
    [[nodiscard]] HRESULT BeginMember(Dov::IDovScanObject* object, Dov::IDovScanObject* view,
                                      const Dov::ScanObjectInfo& info);
    [[nodiscard]] HRESULT EndObject(Dov::IDovScanObject* object);
    [[nodiscard]] HRESULT EndFile(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    [[nodiscard]] HRESULT EndMember(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    void EndTarget(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    static void LogNotScanned(const Dov::ScanObjectInfo& info);

    // Classification and counters.
    uint32_t FilesScanned();
    uint32_t ThreatsFound();
    void CountProcessResult(uint32_t status);
    // Counts the file ended (a container: its members); counted, when given, says how many.
    [[nodiscard]] HRESULT CountScannedFile(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info,
                                           uint32_t* counted = nullptr);
    [[nodiscard]] HRESULT CountArchiveMember(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);

    // Threat records. The events hand over the object and the information record they
    // have read: neither is ever null.
    [[nodiscard]] HRESULT RecordFileThreats(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    [[nodiscard]] HRESULT RecordFileThreatsOf(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    [[nodiscard]] HRESULT ProcessFileResult(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    [[nodiscard]] HRESULT ProcessFileResultOf(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    [[nodiscard]] HRESULT RecordMemberThreat(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    [[nodiscard]] HRESULT ProcessMemberThreat(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    HRESULT CollectPendingThreats(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    [[nodiscard]] HRESULT AddPendingStream(Dov::IDovScanObject* object, Dov::IDovProcessInfo* process);
    void ListPendingStreams(const Dov::ScanObjectInfo& from, bool countFiles);
    void ClearFileMembers();
    void ApplyContainerStatus(uint32_t status, bool cleaned);
    uint32_t AppendUnlisted(Dov::IDovScanObject* item, const Dov::ScanObjectInfo* info);
    bool UpdateThreat(Dov::IDovScanObject* object);
    [[nodiscard]] HRESULT OnThreatReported(Dov::IDovScanObject* item);
    HRESULT QueueNetDetectItems(Dov::IDovScanObject** items, DWORD count);
    [[nodiscard]] HRESULT ProcessNetDetectResults(Dov::IDovScanObject** items, DWORD count);
    void BuildCloudThreatRecords(Dov::IDovScanObject** items, DWORD count, ThreatRecords& out);

    // Threat queries: one file-threat list (plain or extended entries).
    template <class Entry>
    HRESULT ListFileThreats(uint32_t start, uint32_t count, std::vector<Entry>* out);
    HRESULT ListThreatOutcomes(const ULongArray& indices, ThreatProcessResultArray& out);
    // Restore: the list file's text for the indices and the indices it names.
    void WriteRestoreList(const UIntArray& indices, std::string* text, std::vector<uint32_t>* listed);

    // Status.
    template <class Status>
    HRESULT FillStatus(Status& status);
    bool Finished() const { return finished_ != 0; }

    // Event log entries.
    void LogProcessResult(const Dov::ScanObjectInfo& info, Dov::IDovScanObject* object);
    void LogThreatRecordResult(const VirtualFileResultEx& record);
    void LogVirusFound(Dov::IDovScanObject* object);
    bool FoundOnlyPhase() const;

    // The parts, each with the lock that guards it. The atomics are read and written
    // without a lock.
    RankedLock mainLock_{CallbackLockRank::kMain};
    EngineRef currentObject_;  // main lock
    EngineRef currentFile_;    // main lock
    ThreatBook book_;          // main lock
    ScanCounters counters_;    // main lock
    ProgressState progress_;   // main lock, apart from its atomic facts
    NameSampler sampler_;      // main lock
    DriveItems drives_;        // its own drive lock
    RankedLock engineEventLock_{CallbackLockRank::kEngineEvent};
    EventLogQueue eventLog_;   // its own queue lock; written after each event
    BegunFileSizes begunSizes_{mainLock_};  // its queue under the main lock; asked with no lock held
    std::atomic<int64_t> startTime_{0};
    std::atomic<int64_t> endTime_{0};
    std::atomic<int64_t> lastStatusQueryTime_{0};
    std::atomic<uint32_t> needReboot_{0};
    std::atomic<uint32_t> scanningPhase_{1};
    std::atomic<uint32_t> finished_{0};
    std::atomic<uint32_t> autoClean_{1};
    std::atomic<HRESULT> errCode_{0};
    std::atomic<uint32_t> classificationOption_{0};
    // Started last and so stopped first, before any part its passes read.
    SamplerThread samplerThread_{[this] { SampleCurrentName(); }};
};

}  // namespace zel
