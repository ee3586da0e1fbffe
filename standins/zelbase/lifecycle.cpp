// The five entries every host calls: initialise (naming the debug-log file), client
// initialise, start and stop of request delivery (the stop waits for the requests being
// delivered), and the final clean-up.
#include "zelbase_exports.h"
#include "zelbase_state.h"

namespace zelbase {

HostState& State() {
    static HostState state;
    return state;
}

void StopDeliveryAndWait(ExclusiveLock& /*hold*/) {
    HostState& state = State();
    state.delivering = false;
    while (state.deliveriesInProgress > 0) SleepConditionVariableSRW(&state.deliveriesDone, &state.lock, INFINITE, 0);
}

}  // namespace zelbase

using zelbase::ExclusiveLock;
using zelbase::State;

extern "C" {

ZELBASE_EXPORT zel_base_init(const wchar_t* logFile) {
    ExclusiveLock hold(State().lock);
    State().logFile = logFile == nullptr ? L"" : logFile;
    return 0;
}

// A client process of the host: no log file, no delivery.
ZELBASE_EXPORT zel_base_init_client() { return 0; }

ZELBASE_EXPORT zel_base_start() {
    ExclusiveLock hold(State().lock);
    State().delivering = true;
    return 0;
}

// No request is delivered from now on; returns once those being delivered have returned,
// so that the host may then release the providers they were calling.
ZELBASE_EXPORT zel_base_stop() {
    ExclusiveLock hold(State().lock);
    zelbase::StopDeliveryAndWait(hold);
    return 0;
}

#ifndef ZELBASE_WITHOUT_FINI
ZELBASE_EXPORT zel_base_fini() {
    ExclusiveLock hold(State().lock);
    zelbase::StopDeliveryAndWait(hold);
    zelbase::HostState& state = State();
    state.dispatchers.clear();
    state.logs.clear();
    state.configKeys.clear();
    state.eventReceiver = nullptr;
    return 0;
}
#endif

}  // extern "C"
