// Runs every benchmark, then prints the ratio tables from the figures of this one run, so that the
// ratios compare measurements taken side by side on the same machine at the same time.
#include <benchmark/benchmark.h>

#include "BenchTable.h"

int main(int argc, char** argv) {
    using namespace vornelio::bench;
    registerAudioPathBenchmarks();
    registerCoreBenchmarks();
    registerDisplayBenchmarks();
    registerOverviewBenchmarks();
    registerTransformBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printAudioPathTable(reporter.figures());
    printCoreTable(reporter.figures());
    printDisplayTable(reporter.figures());
    printOverviewTable(reporter.figures());
    printTransformTable(reporter.figures());
    return 0;
}
