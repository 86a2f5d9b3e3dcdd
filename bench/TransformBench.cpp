// The key actions that rewrite the loop, and controller 127's new loop, at the largest lengths the
// loop reaches (705600 elements in stereo, 352800 in mono), against memcpy of as many elements.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "loop/LoopEngine.h"

namespace vornelio::bench {

namespace {

// Seconds of loop at which each operation works. The largest length is 8 seconds per channel; an
// operation that doubles the loop starts from half of it, one that halves it starts from all of it.
struct Operation {
    const char* name;
    std::int8_t seconds;  // the loop the operation starts from, made with controller 127
    bool stretchFirst;    // stretch once beforehand, so that toggleOctave compresses
    void (*run)(LoopEngine&);
};
constexpr Operation kOperations[] = {
    {"clearLoop", 8, false, [](LoopEngine& e) { e.clearLoop(); }},
    {"stretch", 4, false, [](LoopEngine& e) { e.toggleOctave(); }},
    {"compress", 4, true, [](LoopEngine& e) { e.toggleOctave(); }},
    {"foldLoop", 8, false, [](LoopEngine& e) { e.foldLoop(); }},
    {"repeatLoop", 4, false, [](LoopEngine& e) { e.repeatLoop(); }},
    {"mirrorLoop", 4, false, [](LoopEngine& e) { e.mirrorLoop(); }},
    {"mixReverse", 8, false, [](LoopEngine& e) { e.mixReverse(); }},
    {"newLoop", 8, false, [](LoopEngine& e) { e.newLoop(8); }},
};

constexpr std::int32_t kLargest[] = {0, kMaxLoopSeconds* kSamplesPerSecond,
                                     2 * kMaxLoopSeconds* kSamplesPerSecond};

const char* channelName(std::int32_t channels) { return channels == 2 ? "stereo" : "mono"; }

std::string transformName(const char* operation, std::int32_t channels) {
    return std::string("transform/") + operation + "/" + channelName(channels);
}

// Makes a loop of `seconds` in the given channel count and records one lap of noise into it, so that
// the operation finds real content in memory that has been touched.
void prepare(LoopEngine& engine, std::int32_t channels, const Operation& op) {
    engine.startBlock(channels);  // the new loop is sized for this many channels
    engine.newLoop(op.seconds);
    const std::int32_t frames = engine.state().loopLength / channels;
    static std::vector<float> noise[2], out[2];
    if (noise[0].size() < static_cast<std::size_t>(frames)) {
        std::minstd_rand random(7);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (int j = 0; j < 2; ++j) {
            noise[j].resize(static_cast<std::size_t>(frames));
            out[j].resize(static_cast<std::size_t>(frames));
            for (float& v : noise[j]) {
                v = uniform(random);
            }
        }
    }
    const float* in[2] = {noise[0].data(), noise[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    engine.setRecording(127);
    engine.processBlock(in, outputs, channels, frames, {0.0f, 1.0f, 0.0f});
    engine.setRecording(0);
    if (op.stretchFirst) {
        engine.toggleOctave();
    }
}

}  // namespace

void registerTransformBenchmarks() {
    for (std::int32_t channels : {1, 2}) {
        for (const Operation& op : kOperations) {
            withFastest(benchmark::RegisterBenchmark(transformName(op.name, channels).c_str(),
                                                     [=](benchmark::State& st) {
                                                         LoopEngine engine;
                                                         if (!engine.initLoop()) {
                                                             st.SkipWithError("no memory");
                                                             return;
                                                         }
                                                         for (auto _ : st) {
                                                             st.PauseTiming();
                                                             prepare(engine, channels, op);
                                                             st.ResumeTiming();
                                                             op.run(engine);
                                                             benchmark::ClobberMemory();
                                                         }
                                                         setUnits(st, 1.0);
                                                     }))
                ->Unit(benchmark::kMicrosecond);
        }
        withFastest(
            benchmark::RegisterBenchmark(transformName("memcpy", channels).c_str(),
                                         [=](benchmark::State& st) {
                                             const auto n = static_cast<std::size_t>(kLargest[channels]);
                                             std::vector<float> from(n, 0.5f), to(n, 0.0f);
                                             for (auto _ : st) {
                                                 std::memcpy(to.data(), from.data(), n * sizeof(float));
                                                 benchmark::ClobberMemory();
                                             }
                                             setUnits(st, 1.0);
                                         }))
            ->Unit(benchmark::kMicrosecond);
    }
}

void printTransformTable(const Figures& figures) {
    if (!anyFigure(figures, "transform/")) {
        return;
    }
    std::printf(
        "\nLoop rewrites at the largest length, microseconds per operation; ratio = operation / memcpy of "
        "the largest length's bytes\n(goal: ratio <= 2 and under 1000 us)\n");
    std::printf("%-7s %-11s %9s %9s %9s  %s\n", "chan", "operation", "us", "memcpy", "ratio", "goal");
    for (std::int32_t channels : {1, 2}) {
        const double copy = figure(figures, transformName("memcpy", channels));
        for (const Operation& op : kOperations) {
            const double t = figure(figures, transformName(op.name, channels));
            if (t < 0.0 || copy <= 0.0) {
                continue;
            }
            const double us = t / 1000.0;
            const double ratio = t / copy;
            std::printf("%-7s %-11s %9.1f %9.1f %9.2f  %s\n", channelName(channels), op.name, us,
                        copy / 1000.0, ratio, ratio <= 2.0 && us < 1000.0 ? "met" : "MISSED");
        }
    }
}

}  // namespace vornelio::bench
