/*
 * Turns reported benchmark runs into one CPU-time figure per name and looks those figures up for
 * the closing tables. The units counter stored by setUnits and the statistic added by withFastest
 * are both found again by name in ReportRuns, so each name is one shared constant.
 */
#include "BenchTable.h"

#include <algorithm>

namespace vornelio::bench {

namespace {
constexpr const char* kUnits = "units";
constexpr const char* kFastest = "min";

double nanosecondsPer(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond: return 1.0;
        case benchmark::kMicrosecond: return 1e3;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kSecond: return 1e9;
    }
    return 1.0;
}
}  // namespace

void setUnits(benchmark::State& state, double unitsPerIteration) {
    // A plain counter without rate flags, so ReportRuns reads back the units of one iteration.
    state.counters[kUnits] = unitsPerIteration;
    // Shown on the console as seconds per unit.
    state.counters["per_unit"] = benchmark::Counter(
        unitsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

benchmark::internal::Benchmark* withFastest(benchmark::internal::Benchmark* b) {
    return b->ComputeStatistics(kFastest, [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
    });
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            continue;
        }
        const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == kFastest;
        if (run.run_type == Run::RT_Aggregate && !fastest) {
            continue;
        }
        const std::string& name = run.run_name.function_name;
        // Single repetitions overwrite one another until the minimum arrives; after that they can
        // no longer replace it.
        if (!fastest && fromFastest_[name]) {
            continue;
        }
        const auto units = run.counters.find(kUnits);
        // Without a positive unit count there is nothing to divide by, so no figure is kept.
        if (units == run.counters.end() || units->second.value <= 0.0) {
            continue;
        }
        // For example, 0.512 microseconds per iteration of 256 frames gives 0.512 * 1000 / 256 = 2
        // ns per frame.
        figures_[name] = run.GetAdjustedCPUTime() * nanosecondsPer(run.time_unit) / units->second.value;
        fromFastest_[name] = fastest;
    }
}

double figure(const Figures& figures, const std::string& name) {
    const auto found = figures.find(name);
    return found == figures.end() ? -1.0 : found->second;
}

bool anyFigure(const Figures& figures, const std::string& prefix) {
    // Names sharing a prefix sort together from this position, so checking one entry is enough.
    const auto found = figures.lower_bound(prefix);
    return found != figures.end() && found->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace vornelio::bench
