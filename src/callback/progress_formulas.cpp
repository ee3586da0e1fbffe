/*
 * Stateless functions that Fill chains: a percentage from BytePercent, FilePercent,
 * FileEstimatePercent or BlendedPercent goes through ToAnswerWord and then CapPercent.
 */
#include "callback/progress_formulas.h"

#include <cmath>

namespace zel {

namespace {

constexpr double kOneThird = 33.333333333333336;

}  // namespace

double BytePercent(uint64_t scanned, uint64_t used) {
    if (used == 0) return 0.0;
    const uint64_t sixFold = 6 * scanned;
    const double u = static_cast<double>(used);
    // Below a sixth the slope is 200 per whole: used 600 and scanned 50 give 16.67; scanned 100
    // reaches the third, and from there five sixths add the other two thirds, so scanned 600 gives
    // 100.
    if (used > sixFold) return static_cast<double>(scanned) / u * 200;
    return static_cast<double>(sixFold - used) / u * 200 / 5 / 3 + kOneThird;
}

double FilePercent(uint64_t begun, uint64_t total) {
    if (total == 0) return 0.0;
    return static_cast<double>(begun) * 100 / static_cast<double>(total);
}

double FileEstimatePercent(uint32_t begun, uint32_t estimated) {
    const uint32_t sixFold = 6 * begun;
    const double e = static_cast<double>(estimated);
    if (estimated > sixFold) return static_cast<double>(begun) * 200 / e;
    return static_cast<double>(sixFold - estimated) / e / 5 * 200 / 3 + kOneThird;
}

double BlendedPercent(double f, double f0, double p0) { return (f - f0) * (100 - p0) / (100 - f0) + p0; }

uint32_t ToAnswerWord(double value) {
    // 2^63 itself is out of range; every double below it converts.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return 0;
    // Going through int64 keeps the sign: 99.7 gives 99 and -1.0 gives 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

uint32_t CapPercent(uint32_t value, bool finished) {
    if (finished) return 100;
    return value < 100 ? value : 99;
}

uint32_t ClampRestTime(uint32_t seconds, uint32_t capMinutes, bool finished) {
    // With a cap of 1000, 70000 seconds are 1166 whole minutes and become 60000; a running
    // estimate of 0 answers 2.
    if (seconds / 60 > capMinutes) seconds = capMinutes * 60;
    if (finished) return 0;
    return seconds == 0 ? 2 : seconds;
}

double AddRateSample(double average, uint32_t samples, double sample) {
    // An average of 10 over 3 samples plus a sample of 30 gives 15.
    return (sample + samples * average) / (samples + 1.0);
}

}  // namespace zel
