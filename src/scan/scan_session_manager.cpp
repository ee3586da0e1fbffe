// The manager's life with the provider, and the creation and closing of sessions.
#include "scan/scan_session_manager.h"

#include <utility>

#include "callback/scan_event_log.h"
#include "callback/zel_scan_callback.h"
#include "host/debug_log.h"
#include "host/qorcom_library.h"
#include "host/zelcomm_config.h"

namespace zel {
namespace {

constexpr DWORD kCloseWaitMilliseconds = 3000;

// Closes a task that was created but never entered in the session map.
class UnenteredTask {
public:
    UnenteredTask(Dov::IDovTaskManager* tasks, Dov::DovTask* task) noexcept : tasks_(tasks), task_(task) {}
    ~UnenteredTask() {
        if (task_ != nullptr) tasks_->CloseTask(task_);
    }
    UnenteredTask(const UnenteredTask&) = delete;
    UnenteredTask& operator=(const UnenteredTask&) = delete;
    void Entered() noexcept { task_ = nullptr; }

private:
    Dov::IDovTaskManager* tasks_;
    Dov::DovTask* task_;
};

}  // namespace

ClientKeyTable ClientKeyTable::FromZelComm() {
    const ZelCommFiles files = ZelCommFiles::OfThisProcess();
    ClientKeyTable table;
    table.fullDisk.key = ReadCloudClientKey(files, table.fullDisk.id.c_str());
    table.other.key = ReadCloudClientKey(files, table.other.id.c_str());
    return table;
}

ScanSessionManager::ScanSessionManager(ClientKeyTable clients) : clients_(std::move(clients)) {}

ScanSessionManager::~ScanSessionManager() {
    // A counter thread still running would call back into a destroyed manager.
    CounterMap counters;
    {
        CriticalSectionLock hold(workerLock_);
        counters.swap(counters_);
    }
    for (auto& entry : counters) StopAndWait(std::move(entry.second));
    CriticalSectionLock hold(sessionLock_);
    sessions_.clear();
    callbacks_.clear();
}

void ScanSessionManager::UseEventLog() {
    const HRESULT logOpened = eventLogUse_.Take();
    const DWORD logError = GetLastError();
    if (FAILED(logOpened)) {
        DebugLog::Instance().Write(kLogFailure,
                                   "It failed to open the event log, error 0x%08lX (system error %lu); no threat "
                                   "is logged until the service starts again.",
                                   static_cast<unsigned long>(logOpened), static_cast<unsigned long>(logError));
    }
}

HRESULT ScanSessionManager::Init() {
    UseEventLog();
    ComRef<Dov::IDovPlatform> platform;
    const HRESULT started =
        IsServiceFailure(CreatePlatform(&platform)) ? kServiceFailed : StartPlatform(platform.get());
    if (IsServiceFailure(started)) eventLogUse_.GiveBack();
    return started;
}

HRESULT ScanSessionManager::CreatePlatform(ComRef<Dov::IDovPlatform>* platform) {
    QorComLibraryImpl& runtime = QorComLibrary::Instance();
    const QorCoCLSIDFromProgIDFn fromProgId = runtime.CoCLSIDFromProgID();
    const QorCoCreateInstanceFn create = runtime.CoCreateInstance();
    if (fromProgId == nullptr || create == nullptr) {
        DebugLog::Instance().Write(kLogFailure,
                                   "It failed to find the component runtime's creation entries: the runtime is not loaded.");
        return kServiceFailed;
    }
    CLSID clsid = {};
    const HRESULT found = fromProgId(Dov::kPlatformProgId, &clsid);
    if (FAILED(found)) {
        DebugLog::Instance().Write(kLogFailure, "It failed to find the scan engine class %s, error 0x%08lX.",
                                   Dov::kPlatformProgId, static_cast<unsigned long>(found));
        return kServiceFailed;
    }
    const HRESULT created = create(&clsid, &Dov::IID_IDovPlatform, reinterpret_cast<void**>(platform->put()));
    if (FAILED(created) || !*platform) {
        DebugLog::Instance().Write(kLogFailure, "It failed to create the scan engine platform, error 0x%08lX.",
                                   static_cast<unsigned long>(FAILED(created) ? created : E_POINTER));
        platform->reset();
        return kServiceFailed;
    }
    return 0;
}

HRESULT ScanSessionManager::InitOnPlatform(Dov::IDovPlatform* platform) {
    UseEventLog();
    const HRESULT started = StartPlatform(platform);
    if (IsServiceFailure(started)) eventLogUse_.GiveBack();
    return started;
}

HRESULT ScanSessionManager::StartPlatform(Dov::IDovPlatform* platform) {
    if (platform == nullptr) return kServiceFailed;
    const ComRef<Dov::IDovPlatform> held = ComRef<Dov::IDovPlatform>::Share(platform);
    const HRESULT started = held->Init(0, 0, 0, 0);
    if (FAILED(started)) {
        DebugLog::Instance().Write(kLogFailure, "It failed to initialise the scan engine platform, error 0x%08lX.",
                                   static_cast<unsigned long>(started));
        return kServiceFailed;
    }
    ComRef<Dov::IDovTaskManager> tasks;
    const HRESULT got = held->GetComponent(Dov::IID_IDovTaskManager, reinterpret_cast<void**>(tasks.put()));
    if (FAILED(got) || !tasks) {
        DebugLog::Instance().Write(kLogFailure, "It failed to get the scan engine's task manager, error 0x%08lX.",
                                   static_cast<unsigned long>(FAILED(got) ? got : E_POINTER));
        // The platform was started: it is told to end before it is let go.
        static_cast<void>(held->Uninit(0));
        return kServiceFailed;
    }
    platform_ = held;
    tasks_ = std::move(tasks);
    CriticalSectionLock hold(sessionLock_);
    sessions_.clear();
    shuttingDown_ = false;
    return 0;
}

HRESULT ScanSessionManager::Uninit() {
    CloseAllSessions();
    // The shutdown goes on whatever the engine answers: nothing is left to retry.
    if (platform_) static_cast<void>(platform_->Uninit(0));
    eventLogUse_.GiveBack();
    // Every engine reference goes now: the engine's library may be unloaded right after
    // (the next Init takes them again).
    tasks_.reset();
    platform_.reset();
    return 0;
}

std::vector<SessionLease> ScanSessionManager::LeaseEverySession() {
    std::vector<SessionLease> leases;
    CriticalSectionLock hold(sessionLock_);
    leases.reserve(sessions_.size());
    for (const auto& entry : sessions_) leases.emplace_back(entry.second);
    return leases;
}

void ScanSessionManager::StopEveryTask() {
    // The mark comes before the stops: a run that started its task before it was set has
    // its task stopped below, one that starts after it stops its task itself.
    shuttingDown_ = true;
    if (!tasks_) return;
    for (const SessionLease& lease : LeaseEverySession()) tasks_->StopTask(lease.Task());
}

void ScanSessionManager::CloseAllSessions() {
    // Every task is stopped and waited for first, with no lock held: a processing run or
    // a close waiting for its task ends now instead of keeping the sessions from going.
    // Each session is marked closing, so that no run starts its task again.
    if (tasks_) {
        std::vector<SessionLease> leases = LeaseEverySession();
        for (SessionLease& lease : leases) {
            lease->ClaimClose();
            // A task that cannot be stopped or waited for is closed below all the same.
            static_cast<void>(tasks_->StopTask(lease.Task()));
        }
        for (SessionLease& lease : leases) {
            static_cast<void>(tasks_->WaitTask(lease.Task(), kCloseWaitMilliseconds, 0));
        }
    }
    // The maps are taken out under the session lock, and the engine is driven after it
    // is released: a request in flight may still look a session up (and finds none), and
    // a counter thread may still ask for its callback. A task is closed once the calls
    // using it have returned.
    SessionMap sessions;
    CallbackMap callbacks;
    {
        CriticalSectionLock hold(sessionLock_);
        sessions.swap(sessions_);
        callbacks.swap(callbacks_);
    }
    if (tasks_) {
        for (auto& entry : sessions) {
            entry.second->WaitUntilUnused();
            tasks_->CloseTask(entry.second->Task());
        }
    }
    for (auto& entry : callbacks) entry.second->ResetSession();
    callbacks.clear();

    CounterMap counters;
    {
        CriticalSectionLock hold(workerLock_);
        counters.swap(counters_);
    }
    for (auto& entry : counters) StopAndWait(std::move(entry.second));
}

HRESULT ScanSessionManager::CreateScanSession(const ScanSessionBlock& block, const HANDLE* token, BOOL tokenValid,
                                              uint32_t sessionType, ScanSessionHandle* handle) {
    if (handle == nullptr || !tasks_) return kServiceFailed;
    CriticalSectionLock hold(sessionLock_);
    if (update_.updating != 0) return kServiceFailed;

    Dov::EngineTaskParams params{};
    params.size = sizeof params;  // 40 in the 32-bit product
    if (sessionType != kPlainSessionType) {
        const CloudClient& client = clients_.ForSessionType(sessionType);
        params.clientId = client.id.c_str();
        params.clientKey = client.key.c_str();
    }
    Dov::DovTask* task = nullptr;
    if (FAILED(tasks_->CreateTask(&task, 0, &params)) || task == nullptr) return kServiceFailed;
    UnenteredTask unentered(tasks_.get(), task);

    // Everything that can fail comes before anything is entered: a failed creation
    // closes its task and leaves no map entry behind.
    ComRef<Dov::IDovScanCallBack> scan;
    if (FAILED(ZelScanCallbackEx::CreateInstance(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(scan.put()))) ||
        !scan) {
        return kServiceFailed;
    }
    ComRef<Dov::IDovNetDetectCallBack> netDetect;
    scan->QueryInterface(Dov::IID_IDovNetDetectCallBack, reinterpret_cast<void**>(netDetect.put()));
    if (FAILED(tasks_->SetCallbacks(task, scan.get(), netDetect.get(), 0))) return kServiceFailed;
    if (FAILED(tasks_->SetToken(task, token, tokenValid))) return kServiceFailed;
    GUID key = {};
    if (FAILED(CoCreateGuid(&key))) return kServiceFailed;
    ComRef<IZelScanQueryEx> query;
    if (FAILED(scan->QueryInterface(IID_IZelScanQueryEx, reinterpret_cast<void**>(query.put()))) || !query) {
        return kServiceFailed;
    }

    try {
        sessions_.emplace(key, std::make_shared<SessionTask>(task));
    } catch (...) {
        return kServiceFailed;
    }
    unentered.Entered();
    try {
        PrepareFileCounter(key);
        SetCallback(key, query.get());
    } catch (...) {
        // Out of memory: undo the entry; the task is closed as the last step.
        RemoveCallback(key);
        StopFileCounter(key);
        sessions_.erase(key);
        tasks_->CloseTask(task);
        return kServiceFailed;
    }
    query->SetScanType(sessionType == kServiceTargetFullDisk ? kFullDiskScanType : 0);
    handle->name = block.Name;
    handle->key = key;
    return 0;
}

HRESULT ScanSessionManager::CloseScanSession(const ScanSessionHandle& handle) {
    const GUID& key = handle.key;
    StopFileCounter(key);
    // The close answers for its own session only: an unknown key, or a session another
    // close has claimed, answers at once, and nothing here waits for another session.
    SessionLease lease = FindSession(key);
    if (!lease || !lease->ClaimClose()) return kServiceFailed;
    tasks_->StopTask(lease.Task());
    tasks_->WaitTask(lease.Task(), kCloseWaitMilliseconds, 0);
    {
        // A processing run of this session ends first; its task was just stopped.
        CriticalSectionLock running(lease->RunLock());
    }
    const ComRef<IZelScanQueryEx> queryEx = GetQueryEx(key);
    const ComRef<IZelScanQuery> query = GetQuery(key);
    if (!queryEx || !query) return kServiceFailed;  // close-all has taken the session
    queryEx->FinishStatistics();
    query->ResetSession();
    RemoveCallback(key);

    // Out of the map first, so that no request can begin to use the task; then wait for
    // those in flight, and close. The entry goes even when the engine refuses the close:
    // a key kept without its callback could never be closed again.
    {
        CriticalSectionLock hold(sessionLock_);
        const auto it = sessions_.find(key);
        if (it == sessions_.end()) return kServiceFailed;
        sessions_.erase(it);
    }
    const std::shared_ptr<SessionTask> entry = lease.EndHold();
    entry->WaitUntilUnused();
    if (FAILED(tasks_->CloseTask(entry->Task()))) {
        DebugLog::Instance().Write(kLogFailure, "It failed to close task.");
        return kServiceFailed;
    }
    return 0;
}

}  // namespace zel
