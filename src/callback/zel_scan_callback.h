// The per-session object that receives the scan engine's events and answers the
// session's queries. One object per scan session: the session manager registers its
// two engine views with the session's engine task and reads the session back through
// IZelScanQueryEx.
//
// Locks, always taken in this order: the engine-event lock (one object event or verdict
// batch at a time), the main lock (recursive: threat list, maps, per-file lists,
// counters, current objects, sampled names), the drive lock (the drive map).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/boundary_guard.h"
#include "base/qor_com_root.h"
#include "base/win_handles.h"
#include "callback/threat_path_text.h"
#include "callback/zel_scan_query.h"
#include "engine/dov_callbacks.h"
#include "service/status_records.h"
#include "service/threat_records.h"

namespace zel {

// The engine target type of a full-disk scan.
constexpr uint32_t kFullDiskScanType = 0x20001;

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
    void SetDriveState(wchar_t letter, long state);

    // One pass of the sampler thread (which makes one every 90 ms).
    void SampleCurrentName();

private:
    ZelScanCallbackEx();
    ~ZelScanCallbackEx();
    friend class QorComRoot<ZelScanCallbackEx, QorRefCnt>;

    using EngineRef = ComRef<Dov::IDovScanObject>;
    using ThreatRecords = std::vector<VirtualFileResultEx>;

    // The session's classification flags (auto-clean, classification option).
    uint32_t ClassificationFlags() const;

    // Events.
    void ReportObjectError(Dov::IDovScanObject* object);
    HRESULT EndFile(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    HRESULT EndMember(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    void EndTarget(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    HRESULT BeginMember(Dov::IDovScanObject* view);
    void TrackDriveOfFile(const wchar_t* name);

    // Classification and counters.
    uint32_t FilesScanned();
    uint32_t ThreatsFound();
    void ClassifyAndCount(Dov::IDovScanObject* object, bool final);
    void CountProcessResult(uint32_t status);
    void CountCloudResult(Dov::IDovScanObject* object);
    HRESULT CountScannedFile(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    HRESULT CountArchiveMember(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    void AddScannedBytes(const wchar_t* name);

    // Threat records.
    HRESULT RecordFileThreats(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    HRESULT RecordFileThreatsOf(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    HRESULT ProcessFileResult(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    HRESULT ProcessFileResultOf(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info);
    HRESULT RecordMemberThreat(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    HRESULT ProcessMemberThreat(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    HRESULT CollectPendingThreats(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info);
    HRESULT AddPendingStream(Dov::IDovScanObject* object, Dov::IDovProcessInfo* process);
    void ListPendingStreams(const Dov::ScanObjectInfo& from, bool countFiles);
    void DropUnreportedLastMember(const Dov::FileFormatRecord& format);
    void ClearFileMembers();
    bool HasThreat(Dov::IDovScanObject* object);
    bool UpdateThreat(Dov::IDovScanObject* object);
    HRESULT OnThreatReported(Dov::IDovScanObject* item);
    HRESULT QueueNetDetectItems(Dov::IDovScanObject** items, DWORD count);
    HRESULT ProcessNetDetectResults(Dov::IDovScanObject** items, DWORD count);
    void BuildCloudThreatRecords(Dov::IDovScanObject** items, DWORD count, ThreatRecords& out);
    uint32_t AppendThreat(Dov::IDovScanObject* object);

    // Threat queries: one file-threat list (plain or extended entries).
    template <class Entry>
    HRESULT ListFileThreats(uint32_t start, uint32_t count, std::vector<Entry>* out);
    HRESULT ListThreatOutcomes(const ULongArray& indices, ThreatProcessResultArray& out);
    // Restore: the list file's text for the indices and the indices it names.
    void WriteRestoreList(const UIntArray& indices, std::string* text, std::vector<uint32_t>* listed);

    // Status.
    template <class Status>
    HRESULT FillStatus(Status& status);
    void ApplyRestTime(ScanProgressInfo& progress, uint32_t dataProgress);
    bool Finished() const { return finished_ != 0; }

    // Event log entries.
    void LogProcessResult(const Dov::ScanObjectInfo& info, Dov::IDovScanObject* object);
    void LogThreatRecordResult(VirtualFileResultEx record);
    void LogVirusFound(Dov::IDovScanObject* object);
    std::wstring PhaseText() const;

    // Sampler thread.
    static DWORD WINAPI SamplerThread(void* self);

    // Fields, in this order.
    CriticalSection mainLock_;
    EngineRef currentObject_;
    EngineRef currentFile_;
    std::deque<EngineRef> threats_;
    std::atomic<int64_t> startTime_{0};
    std::atomic<int64_t> endTime_{0};
    std::atomic<int64_t> lastStatusQueryTime_{0};
    uint32_t filesScanned_ = 0;
    uint32_t threatsFound_ = 0;
    uint32_t processedCount_ = 0;
    volatile LONG needReboot_ = 0;
    volatile LONG scanningPhase_ = 1;
    volatile LONG finished_ = 0;
    volatile LONG autoClean_ = 1;
    volatile LONG errCode_ = 0;
    std::map<uint32_t, ThreatRecords> threatRecords_;
    std::map<std::wstring, uint32_t, NoCaseLess> pathMap_;
    uint32_t archiveMemberCount_ = 0;
    std::list<std::wstring> memberPaths_;
    std::list<VirtualFileResultEx> memberRecords_;
    std::list<EngineRef> pendingStreams_;
    std::atomic<uint64_t> usedBytes_{0};
    uint64_t bytesScanned_ = 0;
    volatile LONG estimatedFileCount_ = 1;
    uint32_t filesBegun_ = 0;
    double lastByteRate_ = 1.0;
    volatile LONG sampleSize_ = 104857600;
    volatile LONG scanType_ = 0;
    std::atomic<int64_t> rateBaseTime_{0};
    std::map<wchar_t, ScannedObjectItem> drives_;
    CriticalSection driveLock_;
    CriticalSection engineEventLock_;
    uint32_t undisposed_ = 0;
    uint32_t unsuccessed_ = 0;
    uint32_t rebootClean_ = 0;
    uint32_t rebootDelete_ = 0;
    uint32_t processed_ = 0;
    std::list<uint32_t> memberFlags_;
    std::map<const void*, std::pair<std::wstring, std::wstring>> logOverrides_;
    wchar_t currentDriveLetter_ = 0;
    uint32_t restTimeCapMinutes_ = 1000;
    uint32_t restTime_ = 60000;
    std::wstring sampledNames_[10];
    uint32_t sampledNameCount_ = 0;
    UniqueHandle samplerThread_;
    UniqueHandle stopEvent_;
    std::atomic<uint64_t> totalFileCount_{0};
    double bytePercentBeforeTotal_ = 0.0;
    double filePercentAtTotal_ = 0.0;
    bool totalNotYetSeen_ = true;
    double averageFileRate_ = 0.0;
    uint32_t averageFileRateSamples_ = 0;
    double averageByteRate_ = 0.0;
    uint32_t averageByteRateSamples_ = 0;
    bool classificationOption_ = false;
    std::set<uint32_t> restored_;
};

// The drive key of a path: '\' for a path that starts with one, the upper-case letter
// for one that starts with a letter, else 0 (leading blanks and tabs are skipped).
wchar_t GetDriveLetter(const wchar_t* path);

// Whether the volume of a drive root answers the volume-information query.
bool IsVolumeAvailable(const wchar_t* root);

}  // namespace zel
