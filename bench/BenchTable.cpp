#include "BenchTable.h"

namespace vornelio::bench {

namespace {
constexpr const char* kUnits = "units";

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
    state.counters[kUnits] = unitsPerIteration;
    // Shown on the console as seconds per unit.
    state.counters["per_unit"] = benchmark::Counter(
        unitsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) {
            continue;
        }
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median) {
            continue;
        }
        const std::string& name = run.run_name.function_name;
        if (!median && fromMedian_[name]) {
            continue;
        }
        const auto units = run.counters.find(kUnits);
        if (units == run.counters.end() || units->second.value <= 0.0) {
            continue;
        }
        figures_[name] = run.GetAdjustedCPUTime() * nanosecondsPer(run.time_unit) / units->second.value;
        fromMedian_[name] = median;
    }
}

double figure(const Figures& figures, const std::string& name) {
    const auto found = figures.find(name);
    return found == figures.end() ? -1.0 : found->second;
}

}  // namespace vornelio::bench
