// Cost per frame of a block without events through the instrument core, against the engine's block as
// processReplacing ran it before the core existed (with subnormals flushed, "fast" in the audio path
// table): the core's block, its sample-accurate block with an empty event list, and processReplacing of
// the VST 2 module over the core, for both channel counts, idle and recording, at three block sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "AudioScene.h"
#include "BenchTable.h"
#include "InstrumentScene.h"

namespace vornelio::bench {

namespace {

constexpr LoopParams kParams{0.95f, 1.0f, 0.5f};
constexpr std::int32_t kBlockSizes[] = {64, 256, 1024};
constexpr Mode kModes[] = {Mode::idle, Mode::record};

enum class Path { engine, core, events, vst };
constexpr Path kPaths[] = {Path::engine, Path::core, Path::events, Path::vst};
constexpr const char* kPathNames[] = {"engine", "core", "events", "vst"};

const char* channelName(std::int32_t channels) { return channels == 2 ? "stereo" : "mono"; }

std::string blockName(Path path, std::int32_t channels, Mode mode, std::int32_t frames) {
    return std::string("block/") + kPathNames[static_cast<int>(path)] + "/" + channelName(channels) + "/" +
           kModeNames[static_cast<int>(mode)] + "/" + std::to_string(frames);
}

void runPath(benchmark::State& st, Path path, std::int32_t channels, Mode mode, std::int32_t frames) {
    Scene scene(channels, false, mode, frames);
    if (path == Path::engine) {
        for (auto _ : st) {
            scene.run(flushedBlock, kParams);
            benchmark::ClobberMemory();
        }
        setUnits(st, frames);
        return;
    }
    InstrumentScene instrument(scene);
    if (!instrument.ready()) {
        st.SkipWithError("no memory");
        return;
    }
    for (auto _ : st) {
        switch (path) {
            case Path::core: instrument.runCore(); break;
            case Path::events: instrument.runCoreWithEvents(); break;
            default: instrument.runVst(); break;
        }
        benchmark::ClobberMemory();
    }
    setUnits(st, frames);
}

}  // namespace

void registerCoreBenchmarks() {
    // The paths of one case run one after the other, so that they see the same machine.
    for (std::int32_t channels : {1, 2}) {
        for (Mode mode : kModes) {
            for (std::int32_t frames : kBlockSizes) {
                for (Path path : kPaths) {
                    withFastest(benchmark::RegisterBenchmark(
                                    blockName(path, channels, mode, frames).c_str(),
                                    [=](benchmark::State& st) { runPath(st, path, channels, mode, frames); }))
                        ->Unit(benchmark::kNanosecond);
                }
            }
        }
    }
}

void printCoreTable(const Figures& figures) {
    if (!anyFigure(figures, "block/")) {
        return;
    }
    std::printf(
        "\nBlocks without events, ns per frame (CPU time); engine = the engine's block with subnormals "
        "flushed, as processReplacing ran it\nbefore the core; core = InstrumentCore::process; events = "
        "process with an empty event list; vst = processReplacing over the core;\nratios to engine\n");
    std::printf("%-7s %-7s %6s %9s %9s %9s %9s %9s %9s %9s\n", "chan", "mode", "frames", "engine", "core",
                "events", "vst", "core", "events", "vst");
    for (std::int32_t channels : {1, 2}) {
        for (Mode mode : kModes) {
            for (std::int32_t frames : kBlockSizes) {
                double t[4];
                bool all = true;
                for (Path path : kPaths) {
                    t[static_cast<int>(path)] = figure(figures, blockName(path, channels, mode, frames));
                    all = all && t[static_cast<int>(path)] > 0.0;
                }
                if (!all) {
                    continue;
                }
                std::printf("%-7s %-7s %6d %9.3f %9.3f %9.3f %9.3f %9.2f %9.2f %9.2f\n",
                            channelName(channels), kModeNames[static_cast<int>(mode)], frames, t[0], t[1],
                            t[2], t[3], t[1] / t[0], t[2] / t[0], t[3] / t[0]);
            }
        }
    }
}

}  // namespace vornelio::bench
