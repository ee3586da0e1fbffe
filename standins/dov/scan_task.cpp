/*
 * Runs one scan task on its own worker thread and lets the client steer it through a state machine
 * guarded by lock_ and signalled on changed_. Start launches Run, which impersonates the stored
 * token and reads the options. On the first start Run scans the targets; on later starts it
 * processes the threats queued with AddThreat. Run sets Finished as its last locked step. Stop,
 * Pause and Resume only change flags and state, and the worker honours them at Checkpoint, where
 * it also rereads the options when the core's generation has moved. Close stops and joins the
 * worker, then drops the callbacks and threat references outside the lock.
 */
#include "scan_task.h"

#include <algorithm>
#include <chrono>

#include "engine_core.h"
#include "engine_paths.h"

namespace zel::dov {
namespace {

constexpr HRESULT kWrongState = static_cast<HRESULT>(0x8000000E);   // E_ILLEGAL_METHOD_CALL
constexpr HRESULT kWrongThread = static_cast<HRESULT>(0x8001010E);  // RPC_E_WRONG_THREAD
// How long Pause, called from another thread, waits for the worker to park before it returns
// anyway.
constexpr auto kPauseAcknowledgeLimit = std::chrono::seconds(2);

// In any other state, configuration calls go through, and Stop and Wait return at once.
bool IsActive(DWORD state) {
    return state == Dov::kTaskRunning || state == Dov::kTaskPaused || state == Dov::kTaskStopping;
}

// The task's thread scans with the caller's token while it runs.
class Impersonation {
public:
    // Impersonation is attempted only for a non-null token. If SetThreadToken fails, the scan runs
    // under the thread's own token and nothing is reverted.
    explicit Impersonation(HANDLE token) : active_(token != nullptr && SetThreadToken(nullptr, token)) {}
    ~Impersonation() {
        if (active_) RevertToSelf();
    }
    Impersonation(const Impersonation&) = delete;
    Impersonation& operator=(const Impersonation&) = delete;

private:
    bool active_;
};

}  // namespace

ScanTask::ScanTask(EngineCore& core, bool cloudAssisted)
    : core_(core), cloudAssisted_(cloudAssisted), dataFolder_(DataDirectory()) {}

// Close returns early without joining when it is called on the worker thread.
ScanTask::~ScanTask() { Close(); }

// Allowed in any state. A running task sees the value only at its next start, or at a checkpoint
// after the core's option generation changes.
HRESULT ScanTask::SetOption(const wchar_t* key, const wchar_t* value) {
    if (key == nullptr || value == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    options_[key] = value;
    return S_OK;
}

// Folder and path targets need a non-empty path; the other types store an empty string. Unlike
// callbacks and the token, targets can be appended in any state.
HRESULT ScanTask::AppendTarget(DWORD type, DWORD id, const wchar_t* path) {
    switch (type) {
        case Dov::kTargetFolder:
        case Dov::kTargetPath:
            if (path == nullptr || *path == L'\0') return E_INVALIDARG;
            break;
        case Dov::kTargetAllDrives:
        case Dov::kTargetSystemFolder:
        case Dov::kTargetMemory:
        case Dov::kTargetBootAreas:
            break;
        default:
            return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> hold(lock_);
    targets_.push_back({type, id, path != nullptr ? path : L""});
    return S_OK;
}

// Refused while the task is active, because Start copies these into runScan_ and runNet_ for the
// run.
HRESULT ScanTask::SetCallbacks(Dov::IDovScanCallBack* scan, Dov::IDovNetDetectCallBack* netDetect) {
    std::lock_guard<std::mutex> hold(lock_);
    if (IsActive(state_)) return kWrongState;
    scanCallback_ = ComRef<Dov::IDovScanCallBack>::Share(scan);
    netCallback_ = ComRef<Dov::IDovNetDetectCallBack>::Share(netDetect);
    return S_OK;
}

// The token is duplicated before the lock is taken, so a failed duplicate leaves the stored token
// untouched. A null token or valid FALSE clears it. The call is refused while the task is active,
// because Run reads the token once at its start.
HRESULT ScanTask::SetToken(const HANDLE* token, BOOL valid) {
    UniqueHandle copy;
    if (valid && token != nullptr && *token != nullptr) {
        HANDLE duplicate = nullptr;
        if (!DuplicateTokenEx(*token, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, nullptr,
                              SecurityImpersonation, TokenImpersonation, &duplicate)) {
            return HRESULT_FROM_WIN32(GetLastError());
        }
        copy.reset(duplicate);
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (IsActive(state_)) return kWrongState;
    token_ = std::move(copy);
    return S_OK;
}

// Only objects this task passed to Remember are accepted. Adding the same threat twice queues it
// once.
HRESULT ScanTask::AddThreat(Dov::IDovScanObject* object) {
    if (object == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = reported_.find(object);
    if (it == reported_.end()) return E_INVALIDARG;  // not a threat this task reported
    if (std::find(queue_.begin(), queue_.end(), it->second) == queue_.end()) queue_.push_back(it->second);
    return S_OK;
}

HRESULT ScanTask::Start() {
    std::unique_lock<std::mutex> hold(lock_);
    if (IsActive(state_)) return kWrongState;
    // A finished run's thread sets the final state as its last step under the lock.
    if (worker_.joinable()) worker_.join();
    // The first start scans the targets. started_ stays true, so every later start processes the
    // queued threats instead.
    const bool scanning = !started_;
    started_ = true;
    stopRequested_ = false;
    pauseRequested_ = false;
    state_ = Dov::kTaskRunning;
    runScan_ = scanCallback_;
    runNet_ = netCallback_;
    // If the thread cannot be created, the state becomes Finished so it is not left Running with
    // no worker to end it.
    try {
        worker_ = std::thread([this, scanning] { Run(scanning); });
    } catch (...) {
        state_ = Dov::kTaskFinished;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Clearing pauseRequested_ also frees a parked worker, which then sees the stop. Stopping an
// inactive task returns S_OK.
HRESULT ScanTask::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!IsActive(state_)) return S_OK;
        stopRequested_ = true;
        pauseRequested_ = false;
        state_ = Dov::kTaskStopping;
    }
    changed_.notify_all();
    return S_OK;
}

HRESULT ScanTask::Pause() {
    std::unique_lock<std::mutex> hold(lock_);
    if (state_ == Dov::kTaskPaused) return S_OK;
    if (state_ != Dov::kTaskRunning) return kWrongState;
    pauseRequested_ = true;
    state_ = Dov::kTaskPaused;
    // Once this returns no callback comes until the task is resumed: the thread finishes
    // the object it is on and parks. From the task's own thread it parks on return.
    if (!OnWorkerThread()) {
        // The wait is bounded: Pause returns S_OK even if the worker is still inside a callback
        // when the limit passes.
        changed_.wait_for(hold, kPauseAcknowledgeLimit,
                          [&] { return parked_ || !pauseRequested_ || !IsActive(state_) || stopRequested_; });
    }
    return S_OK;
}

// Resuming a running task returns S_OK; any other state that is not paused returns kWrongState.
HRESULT ScanTask::Resume() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (state_ != Dov::kTaskPaused) return state_ == Dov::kTaskRunning ? S_OK : kWrongState;
        pauseRequested_ = false;
        state_ = Dov::kTaskRunning;
    }
    changed_.notify_all();
    return S_OK;
}

// S_FALSE means the time ran out while the task was still active. An inactive task answers S_OK at
// once.
HRESULT ScanTask::Wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!IsActive(state_)) return S_OK;
    if (OnWorkerThread()) return kWrongThread;  // the task cannot wait for itself
    const auto done = [&] { return !IsActive(state_); };
    if (milliseconds == INFINITE) {
        changed_.wait(hold, done);
        return S_OK;
    }
    return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), done) ? S_OK : S_FALSE;
}

DWORD ScanTask::State() {
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
}

// The worker is moved out under the lock and joined outside it, because Run takes the lock to
// finish.
HRESULT ScanTask::Close() {
    if (OnWorkerThread()) return kWrongThread;
    Stop();
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(lock_);
        worker = std::move(worker_);
    }
    if (worker.joinable()) worker.join();
    // Released outside the lock: a release can run the client's code.
    ComRef<Dov::IDovScanCallBack> scan;
    ComRef<Dov::IDovNetDetectCallBack> net;
    std::vector<ComRef<ScanObject>> queue;
    std::map<const void*, ComRef<ScanObject>> reported;
    {
        std::lock_guard<std::mutex> hold(lock_);
        scan.swap(scanCallback_);
        net.swap(netCallback_);
        queue.swap(queue_);
        reported.swap(reported_);
    }
    // The run copies are reset without the lock because the worker that used them has been joined.
    runScan_.reset();
    runNet_.reset();
    return S_OK;
}

// The token handle is read under the lock and used after it. SetToken refuses while the task is
// active, so the handle is not replaced during the run.
void ScanTask::Run(bool scanning) {
    HANDLE token = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        token = token_.get();
    }
    try {
        Impersonation impersonation(token);
        RefreshOptions();
        if (scanning) {
            ScanTargets();
        } else {
            ProcessQueue();
        }
    } catch (...) {
        // Out of memory in the middle of a run: the run ends, the process goes on.
    }
    {
        // Clearing the request flags and parked_ leaves the next Start a clean slate. The notify
        // wakes Wait and any Pause still waiting for acknowledgement.
        std::lock_guard<std::mutex> hold(lock_);
        state_ = Dov::kTaskFinished;
        stopRequested_ = false;
        pauseRequested_ = false;
        parked_ = false;
    }
    changed_.notify_all();
}

// Returns false when the run should stop. A pause parks here: parked_ tells a waiting Pause that
// the worker has stopped, and the wait ends on resume or stop. Options are reread outside the lock
// because LookupOption takes it.
bool ScanTask::Checkpoint() {
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (pauseRequested_ && !stopRequested_) {
            parked_ = true;
            changed_.notify_all();
            changed_.wait(hold, [&] { return !pauseRequested_ || stopRequested_; });
            parked_ = false;
        }
        if (stopRequested_) return false;
    }
    if (core_.OptionGeneration() != runGeneration_) RefreshOptions();
    return true;
}

// The task's own value for a key wins over the core's inherited value.
std::optional<std::wstring> ScanTask::LookupOption(const wchar_t* key) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = options_.find(key);
        if (it != options_.end()) return it->second;
    }
    return core_.InheritedOption(key);
}

void ScanTask::RefreshOptions() {
    // The generation is recorded before the read, so a change made during the read triggers
    // another refresh at the next checkpoint.
    runGeneration_ = core_.OptionGeneration();
    runOptions_ = ScanOptions::Read([this](const wchar_t* key) { return LookupOption(key); });
}

// Keyed by the object's scan-object interface pointer, the form AddThreat looks up. The map keeps
// a reference until Close.
void ScanTask::Remember(const ComRef<ScanObject>& threat) {
    std::lock_guard<std::mutex> hold(lock_);
    reported_[static_cast<Dov::IDovScanObject*>(threat.get())] = threat;
}

}  // namespace zel::dov
