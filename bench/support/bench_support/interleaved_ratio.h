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

// Runs every measurement once per iteration of the state (the iterations are the
// repetitions), rotating which goes first. Answers, per measurement, the seconds of each
// repetition; on a failure the benchmark is skipped with an error and the answer is empty.
std::vector<std::vector<double>> Interleave(benchmark::State& state, const std::vector<Measurement>& measurements);

double Median(std::vector<double> values);

struct RatioSpread {
    double median = 0;
    double min = 0;
    double max = 0;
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
// Counter "<name>": the median of units per second over the repetitions.
void ReportRate(benchmark::State& state, const std::string& name, const std::vector<double>& seconds, double units);

}  // namespace zel::bench
