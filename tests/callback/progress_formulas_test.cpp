/*
 * Tests the progress formulas. Byte counts, file counts or a blended estimate become a percentage,
 * which is turned into a 32-bit answer word and then capped. Remaining seconds are clamped, and
 * rate samples are folded into a running average. Answer chains the conversion and the cap, so
 * each case sees the word a caller would report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "callback/progress_formulas.h"

namespace zel {
namespace {

// The word is capped after conversion, so a full percentage reads 99 until finished is true.
uint32_t Answer(double percent, bool finished = false) { return CapPercent(ToAnswerWord(percent), finished); }

// A zero used count and a zero scanned count both give 0. A scanned count past used gives 99, and
// an exact 100 appears only when finished.
TEST(ProgressFormulas, BytePercentOnTheOneSixthScale) {
    const struct {
        uint64_t scanned, used;
        bool finished;
        uint32_t answer;
    } cases[] = {
        {100, 600, false, 33}, {50, 600, false, 16}, {600, 600, false, 99}, {600, 600, true, 100},
        {0, 600, false, 0},    {100, 0, false, 0},   {900, 600, false, 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Answer(BytePercent(c.scanned, c.used), c.finished), c.answer) << c.scanned << "/" << c.used;
    EXPECT_DOUBLE_EQ(BytePercent(600, 600), 100.0);
}

// Even an estimate that is fully begun (1/1) stays at 99 without finished.
TEST(ProgressFormulas, FileEstimateOnTheOneSixthScale) {
    const struct {
        uint32_t begun, estimated, answer;
    } cases[] = {{50, 600, 16}, {100, 600, 33}, {600, 600, 99}, {0, 1, 0}, {1, 1, 99}};
    for (const auto& c : cases)
        EXPECT_EQ(Answer(FileEstimatePercent(c.begun, c.estimated)), c.answer) << c.begun << "/" << c.estimated;
}

TEST(ProgressFormulas, FilePercentAndTheBlendFromTheByteEstimate) {
    // A zero total gives 0 instead of dividing by zero.
    EXPECT_EQ(FilePercent(5, 0), 0.0);
    EXPECT_DOUBLE_EQ(FilePercent(55, 100), 55.0);
    EXPECT_EQ(Answer(BlendedPercent(55, 10, 40)), 70u);
    EXPECT_EQ(Answer(BlendedPercent(100, 10, 40)), 99u);
    // A total that arrived at 100 % leaves a zero divisor: the answer is 0.
    EXPECT_EQ(Answer(BlendedPercent(100, 100, 40)), 0u);
}

// Conversion truncates toward zero: -0.5 gives 0 and 33.99 gives 33. Only the low 32 bits are
// kept, so -1.0 wraps to 0xFFFFFFFF and 4294967297 gives 1. Infinities, NaN and magnitudes such as
// ±1e19 all give 0.
TEST(ProgressFormulas, ConversionToAnswerWords) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        uint32_t word;
    } cases[] = {
        {0.0, 0},           {33.99, 33},       {-0.5, 0},           {-1.0, 0xFFFFFFFF},
        {4294967296.0, 0},  {4294967297.0, 1}, {inf, 0},            {-inf, 0},
        {std::nan(""), 0},  {1e19, 0},         {-1e19, 0},          {9.2e18, static_cast<uint32_t>(9200000000000000000ull)},
    };
    for (const auto& c : cases) EXPECT_EQ(ToAnswerWord(c.value), c.word) << c.value;
    // A negative percentage becomes a large word and is capped like any large value.
    EXPECT_EQ(CapPercent(ToAnswerWord(-3.0), false), 99u);
    // Finished reports 100 whatever the word is.
    EXPECT_EQ(CapPercent(5, true), 100u);
}

// Values up to 60059 pass unchanged, and anything from 60060 up becomes 60000. An unfinished 0
// reads 2, and every finished case in the table reads 0.
TEST(ProgressFormulas, RestTimeClamp) {
    const struct {
        uint32_t seconds;
        bool finished;
        uint32_t answer;
    } cases[] = {
        {59999, false, 59999}, {60000, false, 60000}, {60059, false, 60059}, {60060, false, 60000},
        {0xFFFFFFFB, false, 60000}, {0, false, 2}, {1, false, 1}, {0, true, 0}, {500, true, 0},
        {70000, true, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ClampRestTime(c.seconds, 1000, c.finished), c.answer) << c.seconds;
}

// Each sample is folded in as (average × count + sample) / (count + 1). For example, (10 × 1 + 20)
// / 2 = 15, then (15 × 2 + 30) / 3 = 20.
TEST(ProgressFormulas, RunningAverage) {
    EXPECT_DOUBLE_EQ(AddRateSample(0.0, 0, 10.0), 10.0);
    EXPECT_DOUBLE_EQ(AddRateSample(10.0, 1, 20.0), 15.0);
    EXPECT_DOUBLE_EQ(AddRateSample(15.0, 2, 30.0), 20.0);
}

}  // namespace
}  // namespace zel
