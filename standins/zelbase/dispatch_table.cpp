// The service-name -> dispatcher table of the plug-ins, and the host's delivery of a
// request to the dispatcher of the request's service.
#include <optional>
#include <string>

#include "base/boundary_guard.h"
#include "zelbase_exports.h"
#include "zelbase_state.h"
#include "zelbase_test_controls.h"

using zelbase::ExclusiveLock;
using zelbase::State;

namespace {

// One request's share of deliveriesInProgress, given back however the call ends.
class DeliveryInProgress {
public:
    DeliveryInProgress() { ++State().deliveriesInProgress; }  // with State().lock held
    ~DeliveryInProgress() {
        ExclusiveLock hold(State().lock);
        if (--State().deliveriesInProgress == 0) WakeAllConditionVariable(&State().deliveriesDone);
    }
    DeliveryInProgress(const DeliveryInProgress&) = delete;
    DeliveryInProgress& operator=(const DeliveryInProgress&) = delete;
};

// The service name of "/service/method...": the text between the first two "/".
std::wstring ServiceOfPath(const char* path) {
    if (path == nullptr || path[0] != '/') return std::wstring();
    const char* end = path + 1;
    while (*end != '\0' && *end != '/') ++end;
    const int length = static_cast<int>(end - (path + 1));
    if (length == 0) return std::wstring();
    std::wstring name(static_cast<size_t>(length) * 2, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, path + 1, length, name.data(), static_cast<int>(name.size()));
    name.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return name;
}

}  // namespace

extern "C" {

// A name already taken by another dispatcher is refused; the same pair again is fine.
ZELBASE_EXPORT zel_base_register_sp_dispatch(const wchar_t* name, zel::IZelRequestDispatch* dispatch) {
    if (name == nullptr || *name == L'\0' || dispatch == nullptr) return zelbase::kBadArgument;
    ExclusiveLock hold(State().lock);
    State().dispatchCalls.push_back(std::wstring(L"register ") + name);
    if (State().refusedService == name) return zelbase::kRefused;
    auto& table = State().dispatchers;
    const auto found = table.find(name);
    if (found != table.end()) return found->second == dispatch ? 0 : zelbase::kServiceTaken;
    table.emplace(name, dispatch);
    return 0;
}

// Removes the name when it is held by this dispatcher; 2 otherwise.
ZELBASE_EXPORT zel_base_unregister_sp_dispatch(const wchar_t* name, zel::IZelRequestDispatch* dispatch) {
    if (name == nullptr) return zelbase::kBadArgument;
    ExclusiveLock hold(State().lock);
    State().dispatchCalls.push_back(std::wstring(L"unregister ") + name);
    auto& table = State().dispatchers;
    const auto found = table.find(name);
    if (found == table.end() || found->second != dispatch) return ERROR_FILE_NOT_FOUND;
    table.erase(found);
    return 0;
}

// The request holds its dispatcher from the lookup until the call has returned (counted
// in deliveriesInProgress): zel_base_stop waits for it, and the host releases its
// providers only after that stop, so no dispatcher is called once its provider is gone.
// A dispatcher that throws answers E_FAIL (E_OUTOFMEMORY for an allocation) and still
// gives its count back.
ZELBASE_EXPORT zelhost_dispatch_request(const char* path, const char* request, zel::ResponseSink* sink,
                                        zel::RequestContext* context) {
    const std::wstring service = ServiceOfPath(path);
    zel::IZelRequestDispatch* dispatch = nullptr;
    std::optional<DeliveryInProgress> delivery;
    {
        ExclusiveLock hold(State().lock);
        if (!State().delivering) return zelbase::kDeliveryStopped;
        const auto found = State().dispatchers.find(service);
        if (found == State().dispatchers.end()) return zelbase::kNoSuchService;
        dispatch = found->second;
        delivery.emplace();
    }
    return zel::GuardBoundary([&] { return dispatch->Dispatch(path, request, sink, context); });
}

}  // extern "C"
