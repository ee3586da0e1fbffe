// The manager's engine options, global filters, engine update, versions, saved times and
// full-disk preparation: each forwards to its component with the manager's platform,
// task manager and the state the manager owns.
#include "scan/engine_settings.h"
#include "scan/engine_versions.h"
#include "scan/scan_session_manager.h"

namespace zel {

// Each forwarder builds a fresh EngineSettings over the manager's current platform and task
// manager for that one call, so nothing is cached between calls.
HRESULT ScanSessionManager::SetFileEngineOption(const FileEngineType& type, const ScanSessionOption& option) {
    return EngineSettings(platform_.get(), tasks_.get()).SetFileEngineOption(type, option);
}

HRESULT ScanSessionManager::QueryFileEngineOption(const FileEngineType& type, ScanSessionOption* option) {
    // A null output answers 3 (kServiceFailed) before any component is built; the other queries
    // below check their output the same way.
    if (option == nullptr) return kServiceFailed;
    return EngineSettings(platform_.get(), tasks_.get()).QueryFileEngineOption(type, *option);
}

HRESULT ScanSessionManager::ReadAutoCleanSetting(uint32_t* flag) {
    if (flag == nullptr) return kServiceFailed;
    return EngineSettings(platform_.get(), tasks_.get()).ReadAutoCleanSetting(*flag);
}

HRESULT ScanSessionManager::SetGlobalFilter(const GlobalFilter& filter) {
    return EngineSettings(platform_.get(), tasks_.get()).SetGlobalFilter(filter);
}

HRESULT ScanSessionManager::QueryGlobalFilter(GlobalFilter* filter) {
    if (filter == nullptr) return kServiceFailed;
    return EngineSettings(platform_.get(), tasks_.get()).QueryGlobalFilter(*filter);
}

// Both steps of the update pair pass through here, so the session-count check and the change to
// update_ happen under the same session lock that session creation uses.
HRESULT ScanSessionManager::RunEngineUpdate(HRESULT (EngineUpdate::*step)()) {
    // The pair reads the session count and changes its flags under the session lock.
    class Gate final : public SessionGate {
    public:
        explicit Gate(ScanSessionManager& manager) : manager_(manager) {}
        // The component calls this with its own body; anySession is true when at least one session
        // is in the map, and the lock is held for the whole body.
        HRESULT WithSessionLock(const std::function<HRESULT(bool anySession)>& body) override {
            CriticalSectionLock hold(manager_.sessionLock_);
            return body(!manager_.sessions_.empty());
        }

    private:
        ScanSessionManager& manager_;
    };
    Gate gate(*this);
    // update_ is the manager's own state, handed in so that the effects of StartUpdateEngine are
    // still there when EndUpdateEngine runs.
    EngineUpdate update(platform_.get(), gate, update_);
    // The member pointer selects which of the two EngineUpdate steps runs on this gate and state.
    return (update.*step)();
}

HRESULT ScanSessionManager::StartUpdateEngine() { return RunEngineUpdate(&EngineUpdate::StartUpdateEngine); }

HRESULT ScanSessionManager::EndUpdateEngine() { return RunEngineUpdate(&EngineUpdate::EndUpdateEngine); }

HRESULT ScanSessionManager::QueryDovEngineInfo(EngineVersionInfoArray* versions) {
    if (versions == nullptr) return kServiceFailed;
    // Version queries read the signature file beside the library, and the time calls below pass an
    // empty path.
    return EngineVersions(platform_.get(), SignsIniBesideLibrary()).QueryDovEngineInfo(*versions);
}

HRESULT ScanSessionManager::QueryDovSignInfo(SignVersionInfoArray* versions) {
    if (versions == nullptr) return kServiceFailed;
    return EngineVersions(platform_.get(), SignsIniBesideLibrary()).QueryDovSignInfo(*versions);
}

HRESULT ScanSessionManager::QueryLastScanTime(int64_t* time) {
    if (time == nullptr) return kServiceFailed;
    return EngineVersions(platform_.get(), std::wstring()).QueryLastScanTime(*time);
}

HRESULT ScanSessionManager::WriteLastScanTime() {
    return EngineVersions(platform_.get(), std::wstring()).WriteLastScanTime();
}

HRESULT ScanSessionManager::SetProgressOption(const ProgressOption& option) {
    // fullDisk_ carries its own lock, so none of the manager's locks is taken here or in the two
    // full-disk calls below.
    return FullDiskEstimate(platform_.get(), fullDisk_).SetProgressOption(option);
}

std::vector<std::wstring> ScanSessionManager::RefreshedDriveRoots() {
    return FullDiskEstimate(platform_.get(), fullDisk_).RefreshedDriveRoots();
}

void ScanSessionManager::PrepareFullDiskTarget(IZelScanQueryEx* query) {
    FullDiskEstimate(platform_.get(), fullDisk_).Prepare(query);
}

}  // namespace zel
