// The pair that brackets an update of the engine's files. While an update runs no
// session can be created; an update is refused while sessions exist, and the end that
// follows a refusal clears it without telling the engine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "engine/dov_engine.h"

namespace zel {

// The update state, owned by the session manager and guarded by its session lock.
struct EngineUpdateFlags {
    uint32_t updating = 0;  // blocks session creation
    uint32_t refused = 0;   // the last start was refused because sessions existed
};

// What the pair needs of the session manager: its session lock, held while `body` runs,
// and whether any session exists (read inside body).
class SessionGate {
public:
    [[nodiscard]] virtual HRESULT WithSessionLock(const std::function<HRESULT(bool anySession)>& body) = 0;

protected:
    ~SessionGate() = default;
};

class EngineUpdate {
public:
    EngineUpdate(Dov::IDovPlatform* platform, SessionGate& sessions, EngineUpdateFlags& flags)
        : platform_(platform), sessions_(sessions), flags_(flags) {}

    // 3 while sessions exist (the refusal is recorded); otherwise the update flag is set
    // and the engine told; a failed notice leaves the flag set until an end succeeds.
    [[nodiscard]] HRESULT StartUpdateEngine();
    // 3 once after a refusal, and while sessions exist; otherwise the engine is told and
    // the update flag cleared (it stays set when the notice fails).
    [[nodiscard]] HRESULT EndUpdateEngine();

private:
    [[nodiscard]] HRESULT NotifyEngine(DWORD phase);

    Dov::IDovPlatform* const platform_;
    SessionGate& sessions_;
    EngineUpdateFlags& flags_;
};

}  // namespace zel
