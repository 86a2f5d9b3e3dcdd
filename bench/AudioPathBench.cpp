// Cost per frame of the audio path: the engine's block against its plain twin and against the streaming
// kernel, for every mode, both channel counts, both directions and three block sizes; and the cost of a
// block over subnormal loop content against normal content.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "AudioScene.h"
#include "BenchTable.h"

namespace vornelio::bench {

namespace {

constexpr LoopParams kParams{0.95f, 1.0f, 0.5f};
constexpr std::int32_t kBlockSizes[] = {64, 256, 1024};
constexpr Mode kModes[] = {Mode::idle, Mode::ramp, Mode::record, Mode::fade};

struct Implementation {
    const char* name;
    BlockFunction block;
};
// "fast" is the engine's block as processReplacing runs it, with subnormals flushed to zero; "plain" its
// plain twin; "stream" the memory bound.
constexpr Implementation kImplementations[] = {
    {"fast", flushedBlock}, {"plain", processLoopBlockReference}, {"stream", streamBlock}};
// The engine's block without the flush, with it, and the plain twin without it.
constexpr Implementation kSubnormalImplementations[] = {
    {"unflushed", processLoopBlock}, {"fast", flushedBlock}, {"plain", processLoopBlockReference}};

const char* channelName(std::int32_t channels) { return channels == 2 ? "stereo" : "mono"; }

std::string audioName(const char* implementation, std::int32_t channels, bool reverse, Mode mode,
                      std::int32_t frames) {
    return std::string("audio/") + implementation + "/" + channelName(channels) +
           (reverse ? "/rev/" : "/fwd/") + kModeNames[static_cast<int>(mode)] + "/" + std::to_string(frames);
}

std::string subnormalName(const char* implementation, std::int32_t channels, bool subnormal, Mode mode) {
    return std::string("subnormal/") + implementation + "/" + channelName(channels) + "/" +
           kModeNames[static_cast<int>(mode)] + (subnormal ? "/subnormal" : "/normal");
}

void runBlocks(benchmark::State& st, Scene& scene, BlockFunction block) {
    for (auto _ : st) {
        scene.beginBlock();
        scene.run(block, kParams);
        benchmark::ClobberMemory();
    }
    setUnits(st, scene.frames);
}

// Silent input over content that is kept in place: each lap the content is put back, so that recording
// with feedback below 1 does not let it decay into zeros (or, from normal values, into subnormals).
void runOverContent(benchmark::State& st, Scene& scene, BlockFunction block) {
    std::int32_t sinceRestore = 0;
    for (auto _ : st) {
        scene.run(block, kParams);
        benchmark::ClobberMemory();
        sinceRestore += scene.frames;
        if (sinceRestore >= scene.lapFrames()) {
            st.PauseTiming();
            scene.restoreContent();
            sinceRestore = 0;
            st.ResumeTiming();
        }
    }
    setUnits(st, scene.frames);
}

}  // namespace

void registerAudioPathBenchmarks() {
    // The implementations of one case run one after the other, so that they see the same machine.
    for (std::int32_t channels : {1, 2}) {
        for (bool reverse : {false, true}) {
            for (Mode mode : kModes) {
                for (std::int32_t frames : kBlockSizes) {
                    for (const Implementation& impl : kImplementations) {
                        withFastest(benchmark::RegisterBenchmark(
                                        audioName(impl.name, channels, reverse, mode, frames).c_str(),
                                        [=](benchmark::State& st) {
                                            Scene scene(channels, reverse, mode, frames);
                                            runBlocks(st, scene, impl.block);
                                        }))
                            ->Unit(benchmark::kNanosecond);
                    }
                }
            }
        }
    }
    // Subnormal content: magnitudes below 2^-126 make every product on the loop element subnormal.
    for (std::int32_t channels : {1, 2}) {
        for (Mode mode : {Mode::idle, Mode::record}) {
            for (const Implementation& impl : kSubnormalImplementations) {
                for (bool subnormal : {false, true}) {
                    withFastest(benchmark::RegisterBenchmark(
                                    subnormalName(impl.name, channels, subnormal, mode).c_str(),
                                    [=](benchmark::State& st) {
                                        Scene scene(channels, false, mode, 256, subnormal ? 1e-39f : 0.5f,
                                                    true);
                                        runOverContent(st, scene, impl.block);
                                    }))
                        ->Unit(benchmark::kNanosecond);
                }
            }
        }
    }
}

namespace {

void printAudioTable(const Figures& figures) {
    std::printf(
        "\nAudio path, ns per frame (CPU time); fast = the engine's block with subnormals flushed, as "
        "processReplacing runs it;\nspeedup = plain / fast, bound = fast / stream\n");
    std::printf("%-7s %-4s %-7s %6s %9s %9s %9s %9s %9s  %s\n", "chan", "dir", "mode", "frames", "fast",
                "plain", "stream", "speedup", "bound", "goal (steady, 256: speedup >= 5, bound <= 1.5)");
    for (std::int32_t channels : {1, 2}) {
        for (bool reverse : {false, true}) {
            for (Mode mode : kModes) {
                for (std::int32_t frames : kBlockSizes) {
                    const double fast = figure(figures, audioName("fast", channels, reverse, mode, frames));
                    const double plain = figure(figures, audioName("plain", channels, reverse, mode, frames));
                    const double stream =
                        figure(figures, audioName("stream", channels, reverse, mode, frames));
                    if (fast < 0.0 || plain < 0.0 || stream < 0.0) {
                        continue;
                    }
                    const double speedup = plain / fast;
                    const double bound = fast / stream;
                    const bool steady = mode == Mode::idle || mode == Mode::record;
                    const char* goal = !steady || frames != 256         ? ""
                                       : speedup >= 5.0 && bound <= 1.5 ? "met"
                                                                        : "MISSED";
                    std::printf("%-7s %-4s %-7s %6d %9.3f %9.3f %9.3f %9.2f %9.2f  %s\n",
                                channelName(channels), reverse ? "rev" : "fwd",
                                kModeNames[static_cast<int>(mode)], frames, fast, plain, stream, speedup,
                                bound, goal);
                }
            }
        }
    }
}

void printSubnormalTable(const Figures& figures) {
    std::printf(
        "\nSubnormal loop content, 256-frame blocks, silent input, ns per frame; ratio = subnormal / "
        "normal;\nunflushed = the engine's block without the flush\n");
    std::printf("%-9s %-7s %-7s %9s %9s %9s\n", "impl", "chan", "mode", "normal", "subnorm", "ratio");
    for (const Implementation& impl : kSubnormalImplementations) {
        for (std::int32_t channels : {1, 2}) {
            for (Mode mode : {Mode::idle, Mode::record}) {
                const double normal = figure(figures, subnormalName(impl.name, channels, false, mode));
                const double subnormal = figure(figures, subnormalName(impl.name, channels, true, mode));
                if (normal < 0.0 || subnormal < 0.0) {
                    continue;
                }
                std::printf("%-9s %-7s %-7s %9.3f %9.3f %9.2f\n", impl.name, channelName(channels),
                            kModeNames[static_cast<int>(mode)], normal, subnormal, subnormal / normal);
            }
        }
    }
}

}  // namespace

void printAudioPathTable(const Figures& figures) {
    if (anyFigure(figures, "audio/")) {
        printAudioTable(figures);
    }
    if (anyFigure(figures, "subnormal/")) {
        printSubnormalTable(figures);
    }
}

}  // namespace vornelio::bench
