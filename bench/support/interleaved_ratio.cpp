/*
 * Measures interleaved runs and reduces them to judged figures. RunRepetition runs every
 * measurement once per round in a rotating order and appends each one's summed seconds for the
 * repetition. Interleave drives it once per state iteration, and InterleaveUntilResolved adds
 * repetitions until the judged figure's quartiles fall on one side of the goal. Ratio, Spread and
 * Quantile turn per-repetition seconds into medians and quartiles, which the Report functions
 * write as counters and a label.
 */
#include "bench_support/interleaved_ratio.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace zel::bench {

// The counter is divided by its frequency, so only the difference between two calls is a span of
// seconds.
double Now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

namespace {

// Runs one repetition of `rounds` rounds, adding each measurement's seconds of every round
// to its figure for the repetition; false when one failed (the state then skips).
bool RunRepetition(benchmark::State& state, const std::vector<Measurement>& measurements, size_t rounds,
                   std::vector<std::vector<double>>& seconds) {
    const size_t count = measurements.size();
    // Every list in seconds grows by one per repetition, so the first one's length is the
    // repetition's index; at least one measurement is needed.
    const size_t repetition = seconds[0].size();
    // The one that goes first rotates from round to round; when the rounds are a multiple of
    // the measurements, also from one repetition to the next, so that the k-th round of
    // every repetition does not always start with the same one.
    const size_t shift = rounds % count == 0 ? repetition : 0;
    std::vector<double> summed(count, 0.0);
    for (size_t round = 0; round < rounds; ++round) {
        // With 4 measurements and 4 rounds the shift is the repetition: repetition 0 starts its
        // rounds with 0,1,2,3 and repetition 1 with 1,2,3,0. Without it, repetition*4 is 0 modulo
        // 4 and every repetition would repeat the same order.
        const size_t first = (repetition * rounds + round + shift) % count;
        for (size_t step = 0; step < count; ++step) {
            const size_t which = (first + step) % count;
            const double taken = measurements[which]();
            // A failure abandons the repetition before anything is appended, so the
            // per-measurement lists keep equal lengths.
            if (taken < 0) {
                state.SkipWithError("a measured run failed");
                return false;
            }
            summed[which] += taken;
        }
    }
    for (size_t which = 0; which < count; ++which) seconds[which].push_back(summed[which]);
    return true;
}

}  // namespace

std::vector<std::vector<double>> Interleave(benchmark::State& state, const std::vector<Measurement>& measurements,
                                            size_t rounds) {
    std::vector<std::vector<double>> seconds(measurements.size());
    for (auto _ : state) {
        // A failure ends the loop early and answers empty, which callers take as the benchmark
        // having been skipped.
        if (!RunRepetition(state, measurements, rounds, seconds)) return {};
    }
    return seconds;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the two middle values: 1, 2, 4, 7 gives 3.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

RatioSpread Ratio(RatioKind kind, const std::vector<double>& subjectSeconds, double subjectUnits,
                  const std::vector<double>& floorSeconds, double floorUnits) {
    std::vector<double> ratios;
    // Repetitions are paired by index, up to the shorter list.
    const size_t n = std::min(subjectSeconds.size(), floorSeconds.size());
    for (size_t i = 0; i < n; ++i) {
        const double subjectPerUnit = subjectSeconds[i] / subjectUnits;
        const double floorPerUnit = floorSeconds[i] / floorUnits;
        // Non-positive per-unit values are dropped, so the spread can cover fewer repetitions than
        // were run.
        if (subjectPerUnit <= 0 || floorPerUnit <= 0) continue;
        // For kSpeed with 20,000 files each, a floor of 1.9 s against a subject of 2.0 s gives
        // 0.95; kCost gives the inverse, about 1.053.
        ratios.push_back(kind == RatioKind::kSpeed ? floorPerUnit / subjectPerUnit : subjectPerUnit / floorPerUnit);
    }
    return Spread(ratios);
}

namespace {

// The value at fraction `at` of the sorted values, between neighbours (as Python's
// inclusive quantiles).
double Quantile(std::vector<double> values, double at) {
    std::sort(values.begin(), values.end());
    // With four values at 0.25 the position is 0.75, so the answer is values[0] plus three
    // quarters of the step to values[1]; a single value gives position 0 and is answered as it is.
    const double position = at * static_cast<double>(values.size() - 1);
    const size_t below = static_cast<size_t>(position);
    if (below + 1 >= values.size()) return values.back();
    return values[below] + (position - below) * (values[below + 1] - values[below]);
}

}  // namespace

RatioSpread Spread(const std::vector<double>& ratios) {
    RatioSpread spread;
    // No ratios leave every field at 0.
    if (ratios.empty()) return spread;
    spread.median = Median(ratios);
    spread.min = *std::min_element(ratios.begin(), ratios.end());
    spread.max = *std::max_element(ratios.begin(), ratios.end());
    spread.lowQuartile = Quantile(ratios, 0.25);
    spread.highQuartile = Quantile(ratios, 0.75);
    return spread;
}

bool Resolves(const RatioSpread& spread, const Goal& goal) {
    // Resolved means both quartiles lie on the same side of the bound, whether met or not:
    // quartiles 0.96 and 0.99 against at least 0.97 straddle it.
    return goal.MetBy(spread.lowQuartile) == goal.MetBy(spread.highQuartile);
}

std::vector<std::vector<double>> InterleaveUntilResolved(benchmark::State& state,
                                                         const std::vector<Measurement>& measurements,
                                                         const JudgedFigure& figure, const Goal& goal,
                                                         size_t maxRepetitions, size_t rounds) {
    std::vector<std::vector<double>> seconds = Interleave(state, measurements, rounds);
    if (seconds.empty()) return seconds;
    // The figure is recomputed from all repetitions so far, and maxRepetitions counts the state's
    // own repetitions too; the extra ones run outside the state's loop.
    while (seconds[0].size() < maxRepetitions && !Resolves(figure(seconds), goal)) {
        if (!RunRepetition(state, measurements, rounds, seconds)) return {};
    }
    return seconds;
}

void ReportVerdict(benchmark::State& state, const std::string& name, const RatioSpread& figure, const Goal& goal,
                   size_t repetitions, const char* unit) {
    ReportVerdicts(state, {{name, figure, goal, unit}}, repetitions);
}

namespace {

std::string VerdictText(benchmark::State& state, const std::string& name, const RatioSpread& figure,
                        const Goal& goal, size_t repetitions, const char* unit) {
    const bool resolved = Resolves(figure, goal);
    // Met is judged by the median alone, while resolved needs the quartiles, so an unresolved row
    // still reads met or NOT met but its _met counter is -1.
    const bool met = goal.MetBy(figure.median);
    char text[256];
    snprintf(text, sizeof text, "%s %.3f%s (middle half %.3f-%.3f, spread %.3f-%.3f), goal %s %.3g%s: %s%s%zu repetitions",
             name.c_str(), figure.median, unit, figure.lowQuartile, figure.highQuartile, figure.min, figure.max,
             goal.direction == Goal::kAtLeast ? ">=" : "<=", goal.bound, unit, met ? "met" : "NOT met",
             resolved ? ", resolved in " : ", the spread cannot tell after ", repetitions);
    state.counters[name + "_goal"] = goal.bound;
    state.counters[name + "_met"] = resolved ? (met ? 1 : 0) : -1;
    return text;
}

}  // namespace

void ReportVerdicts(benchmark::State& state, const std::vector<Verdict>& verdicts, size_t repetitions) {
    std::string label;
    for (const Verdict& verdict : verdicts) {
        if (!label.empty()) label += "; ";
        label += VerdictText(state, verdict.name, verdict.figure, verdict.goal, repetitions, verdict.unit);
    }
    state.SetLabel(label);
}

void ReportRatio(benchmark::State& state, const std::string& name, const RatioSpread& ratio) {
    state.counters[name] = ratio.median;
    state.counters[name + "_min"] = ratio.min;
    state.counters[name + "_max"] = ratio.max;
}

void ReportRate(benchmark::State& state, const std::string& name, const std::vector<double>& seconds, double units) {
    std::vector<double> rates;
    for (double s : seconds) {
        // Non-positive seconds are skipped; with none left, Median answers 0.
        if (s > 0) rates.push_back(units / s);
    }
    state.counters[name] = Median(rates);
}

}  // namespace zel::bench
