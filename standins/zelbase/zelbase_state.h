// The stand-in host base library's process-wide state, one object per concern.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "host/zel_base_entries.h"
#include "ipc/request_dispatch.h"
#include "zelbase_host_api.h"

namespace zelbase {

// An exclusive SRWLOCK holder.
class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

private:
    SRWLOCK& lock_;
};

struct HostState {
    SRWLOCK lock = SRWLOCK_INIT;
    bool delivering = false;
    // Requests being delivered: each holds its dispatcher from its lookup until it has
    // returned; stopping delivery waits until none is left (woken by deliveriesDone).
    int deliveriesInProgress = 0;
    CONDITION_VARIABLE deliveriesDone = CONDITION_VARIABLE_INIT;
    std::wstring logFile;                                   // empty: log lines are dropped
    std::map<uint32_t, std::string> logs;                   // handle -> log name
    uint32_t nextLog = 1;
    std::map<std::wstring, zel::IZelRequestDispatch*> dispatchers;
    std::vector<std::wstring> dispatchCalls;                // for the test build
    std::wstring refusedService;                            // for the test build
    ZelHostEventReceiver eventReceiver = nullptr;
    void* eventCookie = nullptr;
    std::map<uint32_t, zel::UniqueHKey> configKeys;          // handle -> open key
    uint32_t nextConfigKey = 0x100;
};

HostState& State();

// With State().lock held (through `hold`): closes delivery and waits until no request is
// being delivered any more.
void StopDeliveryAndWait(ExclusiveLock& hold);

// Fault injection and observation of zel_base_get_system_method (test build).
struct SystemMethodTestState {
    volatile LONG calls = 0;
    volatile LONG faultsLeft = 0;
    HRESULT faultCode = 0;
    DWORD delayMs = 0;
    uintptr_t lastNameInfo[4] = {};  // context, path, record, reserved
};

SystemMethodTestState& SystemMethodTest();

}  // namespace zelbase
