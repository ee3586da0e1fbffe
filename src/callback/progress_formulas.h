// The arithmetic of a session's progress answer: the percentages, their conversion to
// answer words, and the clamp of the remaining time. The state they work on is the
// callback object's.
#pragma once

#include <cstdint>

namespace zel {

// Full-disk progress by bytes: the first sixth of the used bytes fills the first third
// of the scale, the other five sixths the rest; 100 when scanned equals used.
double BytePercent(uint64_t scanned, uint64_t used);

// Files begun against the counted total; 0 while the total is 0.
double FilePercent(uint64_t begun, uint64_t total);

// Files begun against the estimate, on the same one-sixth scale as BytePercent (the
// product 6 x begun wraps at 32 bits, as the estimate is a 32-bit count).
double FileEstimatePercent(uint32_t begun, uint32_t estimated);

// Continues from the byte estimate p0 that stood when the counted total arrived at file
// percentage f0, reaching 100 with f.
double BlendedPercent(double f, double f0, double p0);

// Truncates toward zero to 64 bits and keeps the low 32; 0 for a value that is not
// finite or out of the 64-bit range.
uint32_t ToAnswerWord(double value);

// 100 once finished; otherwise the value below 100, else 99.
uint32_t CapPercent(uint32_t value, bool finished);

// An estimate whose whole minutes exceed the cap becomes the cap; 0 once finished; 2 for
// 0 while running.
uint32_t ClampRestTime(uint32_t seconds, uint32_t capMinutes, bool finished);

// Running average of a rate: one more sample.
double AddRateSample(double average, uint32_t samples, double sample);

}  // namespace zel
