// The outcome of one threat's processing, as the callback, the counters, the event log
// and the answers share it.
#pragma once

#include <cstdint>

namespace zel::process_status {

constexpr uint32_t kNotProcessed = 1;
constexpr uint32_t kIgnored = 2;
constexpr uint32_t kSkipped = 3;
constexpr uint32_t kCleaned = 4;
constexpr uint32_t kDeleted = 5;
constexpr uint32_t kCleanedAtRestart = 6;
constexpr uint32_t kDeletedAtRestart = 7;
constexpr uint32_t kRenamed = 8;
constexpr uint32_t kQuarantined = 9;
constexpr uint32_t kQuarantinedAtRestart = 10;
constexpr uint32_t kTrusted = 32;
constexpr uint32_t kRestored = 33;

constexpr uint32_t kUnknownFailure = 0x80000001;
// The engine answered 0xE0E60001 for the object.
constexpr uint32_t kEngineRefused = 0x81000001;

// The failure of the action whose success code is `success` (4 to 10).
constexpr uint32_t FailureOf(uint32_t success) { return 0x80000000u | success; }

}  // namespace zel::process_status
