// Host events: zel_base_post_event hands each event to the receiver the host set; with
// no receiver the event is accepted and dropped.
#include "zelbase_exports.h"
#include "zelbase_state.h"

using zelbase::ExclusiveLock;
using zelbase::State;

extern "C" {

#ifndef ZELBASE_WITHOUT_POST_EVENT
ZELBASE_EXPORT zel_base_post_event(uint32_t kind, uint32_t target, const char* json, uint32_t bytes) {
    if (json == nullptr || bytes == 0) return zelbase::kBadArgument;
    ZelHostEventReceiver receiver = nullptr;
    void* cookie = nullptr;
    {
        ExclusiveLock hold(State().lock);
        receiver = State().eventReceiver;
        cookie = State().eventCookie;
    }
    if (receiver != nullptr) receiver(cookie, kind, target, json, bytes);
    return 0;
}
#endif

ZELBASE_EXPORT zelhost_set_event_receiver(ZelHostEventReceiver receiver, void* cookie) {
    ExclusiveLock hold(State().lock);
    State().eventReceiver = receiver;
    State().eventCookie = cookie;
    return 0;
}

}  // extern "C"
