/*
 * Each thread counts its held locks per rank; entering while a higher rank is held is counted
 * process-wide and logged, and the lock is taken anyway.
 */
#include "callback/callback_locks.h"

#include <windows.h>

#include <atomic>

#include "host/debug_log.h"

namespace zel {

namespace {

constexpr int kRanks = 8;

thread_local uint32_t tHeld[kRanks] = {};

std::atomic<uint32_t> gViolations{0};

}  // namespace

uint32_t* LocksHeldByThisThread() noexcept { return tHeld; }

void RankedLock::Enter(uint32_t* held) noexcept {
    const int rank = static_cast<int>(rank_);
    // Equal rank passes, letting the main lock nest; the break counts one violation per entry,
    // however many higher ranks are held.
    for (int higher = rank + 1; higher < kRanks; ++higher) {
        if (held[higher] == 0) continue;
        gViolations.fetch_add(1);
        DebugLog::Instance().Write(kLogFailure, "It failed to keep the callback's lock order: rank %d taken while rank %d is held", rank, higher);
        break;
    }
    lock_.Enter();
    ++held[rank];
}

void RankedLock::Leave(uint32_t* held) noexcept {
    --held[static_cast<int>(rank_)];
    lock_.Leave();
}

uint32_t LockOrderViolations() { return gViolations.load(); }

}  // namespace zel
