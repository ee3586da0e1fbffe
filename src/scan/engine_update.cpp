/*
 * Brackets an engine-file update under the session manager's lock. A start that finds sessions is
 * recorded as a refusal; otherwise the update flag is set and the engine is told. An end consumes
 * that refusal without telling the engine, and clears the flag only once the engine accepts the
 * notice.
 */
#include "scan/engine_update.h"

#include "scan/engine_config_access.h"
#include "base/result_codes.h"

namespace zel {

HRESULT EngineUpdate::StartUpdateEngine() {
    return sessions_.WithSessionLock([&](bool anySession) -> HRESULT {
        // Cleared first, so an older refusal cannot fail the end that follows this start.
        flags_.refused = 0;
        if (anySession) {
            flags_.refused = 1;
            return kServiceFailed;
        }
        flags_.updating = 1;
        return NotifyEngine(Dov::kUpdateBegins);
    });
}

HRESULT EngineUpdate::EndUpdateEngine() {
    return sessions_.WithSessionLock([&](bool anySession) -> HRESULT {
        if (flags_.refused != 0) {
            flags_.refused = 0;
            return kServiceFailed;
        }
        if (anySession) return kServiceFailed;
        const HRESULT hr = NotifyEngine(Dov::kUpdateEnds);
        if (IsServiceFailure(hr)) return hr;
        flags_.updating = 0;
        return 0;
    });
}

HRESULT EngineUpdate::NotifyEngine(DWORD phase) {
    const ComRef<Dov::IDovUpdateControl> control =
        FetchComponent<Dov::IDovUpdateControl>(platform_, Dov::IID_IDovUpdateControl);
    if (!control || FAILED(control->Notify(phase))) return kServiceFailed;
    return 0;
}

}  // namespace zel
