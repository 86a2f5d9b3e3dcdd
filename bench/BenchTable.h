// Collects the figure of every benchmark as it is reported, so that the run can end with tables of
// ratios measured side by side in one process.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vornelio::bench {

// Nanoseconds of CPU time per unit of work (a frame, or one whole operation), by benchmark name.
using Figures = std::map<std::string, double>;

// Every benchmark states its units of work per iteration, so that figures come out per unit.
void setUnits(benchmark::State& state, double unitsPerIteration);

// Adds the fastest repetition to a benchmark's statistics. Noise on a busy machine only ever adds time,
// so the fastest of several repetitions is the steadiest figure.
benchmark::internal::Benchmark* withFastest(benchmark::internal::Benchmark* b);

// The console reporter, keeping each benchmark's figure; with repetitions it keeps the fastest.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    const Figures& figures() const { return figures_; }

private:
    Figures figures_;
    std::map<std::string, bool> fromFastest_;
};

// The figure of `name`, or a negative value if that benchmark did not run (filtered out).
double figure(const Figures& figures, const std::string& name);

// Whether any benchmark whose name starts with `prefix` ran; tables of groups that did not run are left out.
bool anyFigure(const Figures& figures, const std::string& prefix);

// Registration and the closing tables of each group of benchmarks.
void registerAudioPathBenchmarks();
void printAudioPathTable(const Figures& figures);
void registerTransformBenchmarks();
void printTransformTable(const Figures& figures);
void registerCoreBenchmarks();
void printCoreTable(const Figures& figures);
void registerDisplayBenchmarks();
void printDisplayTable(const Figures& figures);
void registerOverviewBenchmarks();
void printOverviewTable(const Figures& figures);

}  // namespace vornelio::bench
