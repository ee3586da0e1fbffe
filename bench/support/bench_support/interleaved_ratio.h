// One way for every benchmark to judge a piece of work against its floor: the floor and
// the subject (and any further measurements of the same benchmark) run alternately, once
// each per repetition, the one that goes first rotating from one repetition to the next,
// so that all of them see the same machine. A figure is the median over the repetitions;
// a ratio is taken within each repetition and reported as its median with the spread
// (the smallest and the largest per-repetition ratio).
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace zel::bench {

// Seconds since an arbitrary start (the performance counter).
double Now();

// The seconds the body takes.
template <class Body>
double Seconds(Body&& body) {
    const double start = Now();
    body();
    return Now() - start;
}

// One run of a measured piece of work: answers its seconds, or a negative value when the
// work failed.
using Measurement = std::function<double()>;

// Runs every measurement once per round, `rounds` rounds per iteration of the state (the
// iterations are the repetitions), rotating which goes first from one round to the next.
// Answers, per measurement, the seconds of each repetition (the sum of its rounds); on a
// failure the benchmark is skipped with an error and the answer is empty. A repetition of
// several rounds gives a ratio whose round-to-round jitter is averaged within it.
std::vector<std::vector<double>> Interleave(benchmark::State& state, const std::vector<Measurement>& measurements,
                                            size_t rounds = 1);

double Median(std::vector<double> values);

struct RatioSpread {
    double median = 0;
    double min = 0;
    double max = 0;
    double lowQuartile = 0;   // the middle half of the per-repetition values
    double highQuartile = 0;
};

// How a ratio reads: kSpeed is the subject's rate over the floor's (1.0x is as fast as
// the floor, below is slower); kCost is the subject's time per unit over the floor's
// (1.0x costs as much, above costs more).
enum class RatioKind { kSpeed, kCost };

// The median and the spread of per-repetition ratios.
RatioSpread Spread(const std::vector<double>& ratios);

// The per-repetition ratio of subject against floor, each of whose seconds covered the
// given units of work (files, records, requests ...).
RatioSpread Ratio(RatioKind kind, const std::vector<double>& subjectSeconds, double subjectUnits,
                  const std::vector<double>& floorSeconds, double floorUnits);

// Counters: "<name>" (the median ratio), "<name>_min" and "<name>_max".
void ReportRatio(benchmark::State& state, const std::string& name, const RatioSpread& ratio);

// A row's goal: at least `bound` (a speed ratio) or at most `bound` (a cost ratio or a
// share in percent).
struct Goal {
    enum Direction { kAtLeast, kAtMost } direction;
    double bound;
    bool MetBy(double value) const { return direction == kAtLeast ? value >= bound : value <= bound; }
};

// Whether the spread tells the goal's side: the middle half of the per-repetition values
// lies wholly on one side of the bound.
bool Resolves(const RatioSpread& spread, const Goal& goal);

// The figure the row is judged by, from every repetition's seconds so far.
using JudgedFigure = std::function<RatioSpread(const std::vector<std::vector<double>>& seconds)>;

// Interleave, then further interleaved repetitions (of as many rounds) (beyond the state's) until the judged
// figure's spread resolves its goal or `maxRepetitions` have run.
std::vector<std::vector<double>> InterleaveUntilResolved(benchmark::State& state,
                                                         const std::vector<Measurement>& measurements,
                                                         const JudgedFigure& figure, const Goal& goal,
                                                         size_t maxRepetitions, size_t rounds = 1);

// The row's verdict as its label, e.g. "ratio 0.96x (middle half 0.93-0.99) goal >= 0.95x:
// met" or "... NOT met", with "unresolved after N repetitions" when the middle half
// straddles the bound; counters "<name>_goal" and "<name>_met" (1 met, 0 not, -1 unresolved).
void ReportVerdict(benchmark::State& state, const std::string& name, const RatioSpread& figure, const Goal& goal,
                   size_t repetitions, const char* unit = "x");

// One figure's verdict, for a row that judges several.
struct Verdict {
    std::string name;
    RatioSpread figure;
    Goal goal;
    const char* unit = "x";
};
// Their verdicts, in order, as one label ("; " between), and each one's counters.
void ReportVerdicts(benchmark::State& state, const std::vector<Verdict>& verdicts, size_t repetitions);
// Counter "<name>": the median of units per second over the repetitions.
void ReportRate(benchmark::State& state, const std::string& name, const std::vector<double>& seconds, double units);

}  // namespace zel::bench
