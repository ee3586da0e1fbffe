// The five entries every host calls: initialise (naming the debug-log file), client
// initialise, start and stop of request delivery, and the final clean-up.
#include "zelbase_exports.h"
#include "zelbase_state.h"

namespace zelbase {

HostState& State() {
    static HostState state;
    return state;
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

ZELBASE_EXPORT zel_base_stop() {
    ExclusiveLock hold(State().lock);
    State().delivering = false;
    return 0;
}

#ifndef ZELBASE_WITHOUT_FINI
ZELBASE_EXPORT zel_base_fini() {
    ExclusiveLock hold(State().lock);
    zelbase::HostState& state = State();
    state.delivering = false;
    state.dispatchers.clear();
    state.logs.clear();
    state.configKeys.clear();
    state.eventReceiver = nullptr;
    return 0;
}
#endif

}  // extern "C"
