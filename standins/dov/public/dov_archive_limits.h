// What the stand-in engine reads of one file that is an archive, over all the levels of the
// archives inside it: past either bound, the rest of the file is not read and the file is
// reported not scanned as too large to open (0xE0E70014, engine/dov_scan_object.h).
#pragma once

#include <cstdint>

namespace dov_limits {

// Members reported (each with its first bytes, or why it could not be read); an archive
// inside is reported through its members.
inline constexpr uint64_t kMostArchiveMembers = 100000;
// Bytes inflated: members' first bytes and deflated archives inside, taken whole.
inline constexpr uint64_t kMostInflatedBytes = 256ull << 20;

}  // namespace dov_limits
