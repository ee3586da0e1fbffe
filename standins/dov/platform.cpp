/*
 * Starts and stops the engine and hands out its components and item-list objects. The constructor
 * builds one shared EngineCore and gives it to the task manager, config and update control; the
 * light task manager gets none. Init records the version keys and finishes interrupted cleans and
 * quarantines. Uninit stops and waits for every open task.
 */
#include "platform.h"

#include <cstring>

#include "clean_journal.h"
#include "components.h"
#include "failure_injection.h"
#include "item_list.h"
#include "quarantine_store.h"
#include "base/boundary_guard.h"
#include "scan_task.h"
#include "task_manager.h"

namespace zel::dov {
namespace {

constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);

// The versions this engine reports of itself and of its signatures.
constexpr wchar_t kEngineVersion[] = L"20261215";
constexpr wchar_t kAllSignVersion[] = L"2026121501";
constexpr wchar_t kFileMonitorSignVersion[] = L"2026121500";

// Casting to the chosen interface first picks one IUnknown base, since an object with several
// interfaces has more than one path to IUnknown.
template <class Interface, class Object>
ComRef<IUnknown> AsUnknown(const ComRef<Object>& object) {
    return ComRef<IUnknown>::Share(static_cast<Interface*>(object.get()));
}

}  // namespace

// Members are built in their declared order, so core_ must stay declared before the components
// that receive it.
Platform::Platform()
    : core_(std::make_shared<EngineCore>()),
      taskManager_(AsUnknown<Dov::IDovTaskManager>(TaskManager::Make(core_))),
      lightTaskManager_(AsUnknown<Dov::IDovLightTaskManager>(LightTaskManager::Make())),
      config_(AsUnknown<Dov::IDovConfig>(Config::Make(core_))),
      updateControl_(AsUnknown<Dov::IDovUpdateControl>(UpdateControl::Make(core_))) {}

void* Platform::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == Dov::IID_IDovPlatform) return static_cast<Dov::IDovPlatform*>(this);
    return nullptr;
}

HRESULT Platform::Init(DWORD, DWORD, DWORD, DWORD) {
    DOV_FAILURE_POINT("Platform", 3);
    return GuardBoundary([&]() -> HRESULT {
        ConfigStore& config = core_->Config();
        // The && skips the later writes once one fails. Recovery still runs, and the failure only
        // shows in the result.
        const bool written = config.Set(kUnscoped, Dov::kKeyEngineVersion, kEngineVersion, true) &&
                             config.Set(kUnscoped, Dov::kKeyAllSignVersion, kAllSignVersion, true) &&
                             config.Set(kUnscoped, Dov::kKeyFileMonitorSignVersion, kFileMonitorSignVersion, true);
        // What a process that died while cleaning or quarantining left is finished before
        // any new work.
        SettleInterruptedCleans();
        RecoverQuarantine();
        return written ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    });
}

HRESULT Platform::Uninit(DWORD) {
    DOV_FAILURE_POINT("Platform", 4);
    return GuardBoundary([&] {
        // Tasks that are still open end now; their handles stay valid until closed.
        for (const std::shared_ptr<ScanTask>& task : core_->Tasks()) {
            task->Stop();
            task->Wait(INFINITE);
        }
        return S_OK;
    });
}

HRESULT Platform::CreateObject(const char* progId, REFIID iid, void** object) {
    DOV_FAILURE_POINT("Platform", 8);
    return CreateItemList(progId, iid, object);
}

HRESULT Platform::GetComponent(REFIID iid, void** component) {
    DOV_FAILURE_POINT("Platform", 9);
    if (component == nullptr) return E_POINTER;
    *component = nullptr;
    // Components are tried in this fixed order and the first that answers wins, so IID_IUnknown
    // always yields the task manager.
    for (const ComRef<IUnknown>& candidate : {taskManager_, lightTaskManager_, config_, updateControl_}) {
        if (SUCCEEDED(candidate->QueryInterface(iid, component))) return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CreateItemList(const char* progId, REFIID iid, void** object) {
    if (progId == nullptr || object == nullptr) return E_POINTER;
    *object = nullptr;
    ItemListKind kind;
    // Matching is exact and case-sensitive. Any other ProgID is refused before an object is made.
    if (std::strcmp(progId, Dov::kExtendFilterProgId) == 0) {
        kind = ItemListKind::Extensions;
    } else if (std::strcmp(progId, Dov::kPathNameFilterProgId) == 0) {
        kind = ItemListKind::Paths;
    } else {
        return kClassNotRegistered;
    }
    return GuardBoundary([&] { return ItemList::Make(kind)->QueryInterface(iid, object); });
}

}  // namespace zel::dov
