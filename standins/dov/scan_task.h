// One engine task: its targets, options, callbacks and token, and the thread that runs
// it. The first start scans the targets (also those appended while it runs); every later
// start acts on the threats queued with AddThreat. Callbacks are called only by the task's thread, never while the task's
// lock is held; Close joins that thread, so no callback comes after it.
//
// States: 1 created, 2 running, 3 paused, 5 stopping, 4 finished.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com_object.h"
#include "base/win_handles.h"
#include "engine/dov_engine.h"
#include "scan_object.h"
#include "scan_options.h"
#include "target_walk.h"

namespace zel::dov {

class EngineCore;

class ScanTask {
public:
    ScanTask(EngineCore& core, bool cloudAssisted);
    ~ScanTask();
    ScanTask(const ScanTask&) = delete;
    ScanTask& operator=(const ScanTask&) = delete;

    HRESULT SetOption(const wchar_t* key, const wchar_t* value);
    HRESULT AppendTarget(DWORD type, DWORD id, const wchar_t* path);
    HRESULT SetCallbacks(Dov::IDovScanCallBack* scan, Dov::IDovNetDetectCallBack* netDetect);
    HRESULT SetToken(const HANDLE* token, BOOL valid);
    HRESULT AddThreat(Dov::IDovScanObject* object);
    HRESULT Start();
    HRESULT Stop();
    HRESULT Pause();
    HRESULT Resume();
    HRESULT Wait(DWORD milliseconds);
    DWORD State();
    // Stops the task, joins its thread and lets go of what it holds.
    HRESULT Close();

private:
    struct Target {
        DWORD type;
        DWORD id;
        std::wstring path;
    };

    void Run(bool scanning);
    // Parks the thread while paused; false once a stop was asked for.
    bool Checkpoint();
    void RefreshOptions();
    std::optional<std::wstring> LookupOption(const wchar_t* key);
    bool OnWorkerThread() const { return worker_.get_id() == std::this_thread::get_id(); }

    // The scanning run.
    void ScanTargets();
    bool ScanTarget(const Target& target);
    bool ScanFile(const FoundFile& file);
    bool WalkedBefore(const std::wstring& path) const;  // at or below a root walked before
    void MarkFinding(ScanObject& object, const Signature& found);
    // Reads the file as a ZIP when its end record says it is one. Also collects the
    // members the cloud calls black (as name, path in the archive).
    bool ScanArchive(ScanObject& archive, HANDLE file, uint64_t size, bool beginsAsZip,
                     std::vector<std::pair<std::wstring, std::wstring>>& cloudBlack);
    static void MarkContainerThreat(ScanObject& archive, const Signature& found);
    void ReportNotScanned(ScanObject& object, HRESULT why);
    void DeliverCloudVerdict(const std::wstring& path, const std::wstring& walkRoot);
    void DeliverCloudBatch(const std::wstring& archive, const std::wstring& walkRoot,
                           const std::vector<std::pair<std::wstring, std::wstring>>& members);
    void Deliver(ScanObject& item);
    void Remember(const ComRef<ScanObject>& threat);

    // The processing run.
    void ProcessQueue();
    void ReportAgain(ScanObject& threat);

    EngineCore& core_;
    const bool cloudAssisted_;

    std::mutex lock_;
    std::condition_variable changed_;
    DWORD state_ = Dov::kTaskCreated;
    bool started_ = false;
    bool pauseRequested_ = false;
    bool parked_ = false;
    bool stopRequested_ = false;
    std::thread worker_;
    std::vector<Target> targets_;
    std::map<std::wstring, std::wstring> options_;
    ComRef<Dov::IDovScanCallBack> scanCallback_;
    ComRef<Dov::IDovNetDetectCallBack> netCallback_;
    UniqueHandle token_;
    std::vector<ComRef<ScanObject>> queue_;
    std::map<const void*, ComRef<ScanObject>> reported_;  // threats this task reported

    // Owned by the running thread.
    ComRef<Dov::IDovScanCallBack> runScan_;
    ComRef<Dov::IDovNetDetectCallBack> runNet_;
    ScanOptions runOptions_;
    LONG runGeneration_ = 0;
    std::vector<std::wstring> walkedRoots_;  // the roots this run has walked
    std::wstring dataFolder_;
};

}  // namespace zel::dov
