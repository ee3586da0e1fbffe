// The duplicate of the first caller token a session creation captured: kept from then on
// until the provider goes, and handed to every restore. Two creations may capture at
// once: the first to store its duplicate keeps it, in one atomic step, and the other's is
// closed.
#pragma once

#include <windows.h>

#include <atomic>

#include "base/win_handles.h"

namespace zel {

class KeptToken {
public:
    KeptToken() = default;
    ~KeptToken() { UniqueHandle closed(token_.exchange(nullptr)); }
    KeptToken(const KeptToken&) = delete;
    KeptToken& operator=(const KeptToken&) = delete;

    bool Empty() const noexcept { return token_.load() == nullptr; }
    // The kept token, or null; valid while the provider lives.
    HANDLE Get() const noexcept { return token_.load(); }
    // Keeps the token unless one is kept already (then it is closed).
    void KeepFirst(UniqueHandle token) noexcept {
        HANDLE expected = nullptr;
        if (token && token_.compare_exchange_strong(expected, token.get())) token.release();
    }

private:
    std::atomic<HANDLE> token_{nullptr};
};

}  // namespace zel
