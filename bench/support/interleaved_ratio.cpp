#include "bench_support/interleaved_ratio.h"

#include <windows.h>

#include <algorithm>

namespace zel::bench {

double Now() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::vector<std::vector<double>> Interleave(benchmark::State& state, const std::vector<Measurement>& measurements) {
    const size_t count = measurements.size();
    std::vector<std::vector<double>> seconds(count);
    size_t first = 0;
    for (auto _ : state) {
        for (size_t step = 0; step < count; ++step) {
            const size_t which = (first + step) % count;
            const double taken = measurements[which]();
            if (taken < 0) {
                state.SkipWithError("a measured run failed");
                return {};
            }
            seconds[which].push_back(taken);
        }
        first = (first + 1) % count;
    }
    return seconds;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

RatioSpread Ratio(RatioKind kind, const std::vector<double>& subjectSeconds, double subjectUnits,
                  const std::vector<double>& floorSeconds, double floorUnits) {
    std::vector<double> ratios;
    const size_t n = std::min(subjectSeconds.size(), floorSeconds.size());
    for (size_t i = 0; i < n; ++i) {
        const double subjectPerUnit = subjectSeconds[i] / subjectUnits;
        const double floorPerUnit = floorSeconds[i] / floorUnits;
        if (subjectPerUnit <= 0 || floorPerUnit <= 0) continue;
        ratios.push_back(kind == RatioKind::kSpeed ? floorPerUnit / subjectPerUnit : subjectPerUnit / floorPerUnit);
    }
    return Spread(ratios);
}

RatioSpread Spread(const std::vector<double>& ratios) {
    RatioSpread spread;
    if (ratios.empty()) return spread;
    spread.median = Median(ratios);
    spread.min = *std::min_element(ratios.begin(), ratios.end());
    spread.max = *std::max_element(ratios.begin(), ratios.end());
    return spread;
}

void ReportRatio(benchmark::State& state, const std::string& name, const RatioSpread& ratio) {
    state.counters[name] = ratio.median;
    state.counters[name + "_min"] = ratio.min;
    state.counters[name + "_max"] = ratio.max;
}

void ReportRate(benchmark::State& state, const std::string& name, const std::vector<double>& seconds, double units) {
    std::vector<double> rates;
    for (double s : seconds) {
        if (s > 0) rates.push_back(units / s);
    }
    state.counters[name] = Median(rates);
}

}  // namespace zel::bench
