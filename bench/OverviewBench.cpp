// What an exact waveform overview costs a stereo recording block at the least. The engine's block alone
// (4-second stereo loop, recording at full gain, subnormals flushed as the plug-ins run it) against the
// same block followed by the extent of the elements it wrote, four or eight lanes at a time, as the
// display does it; and, to see the floor, the same recording loop written by hand with four lanes, alone
// and with the extent taken inside it on the channels' vectors before they are interleaved again (no
// extra load, no extra shuffle: two minima and two maxima every four frames). The hand-written loop gives
// the engine's bits, which the benchmark checks before it measures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "AudioScene.h"
#include "BenchTable.h"
#include "loop/Extent.h"

namespace vornelio::bench {

namespace {

constexpr std::int32_t kBlockSizes[] = {64, 256, 1024};
enum class Variant { engine, engineFour, engineEight, byHand, byHandExtent };
constexpr const char* kVariantNames[] = {"engine", "engine+four", "engine+eight", "byhand", "byhand+extent"};

std::string overviewName(Variant variant, std::int32_t frames) {
    return std::string("overview/") + kVariantNames[static_cast<int>(variant)] + "/" + std::to_string(frames);
}

using Float4 = float __attribute__((vector_size(16)));
Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }
Float4 splat(float v) { return Float4{v, v, v, v}; }

// The running extent of each channel, as the hand-written loop keeps it.
struct Running {
    Float4 low[2];
    Float4 high[2];
};

// Stereo forward recording at a steady gain over one run of n frames, four frames a step: the engine's
// operations in the engine's order.
template <bool kExtent>
void recordByHand(float* e, const float* in0, const float* in1, float* out0, float* out1, std::int32_t n,
                  float gain, const LoopParams& p, Running& running) {
    const Float4 feedback = splat(p.feedback);
    const Float4 loopMix = splat(p.loopMix);
    const Float4 dryMix = splat(p.dryMix);
    const Float4 g = splat(gain);
    Float4 low0 = running.low[0], high0 = running.high[0], low1 = running.low[1], high1 = running.high[1];
    for (std::int32_t f = 0; f + 4 <= n; f += 4) {
        float* const pairs = e + 2 * f;
        const Float4 a = load4(pairs);
        const Float4 b = load4(pairs + 4);
        const Float4 v0 = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        const Float4 v1 = __builtin_shufflevector(a, b, 1, 3, 5, 7);
        const Float4 x0 = load4(in0 + f);
        const Float4 x1 = load4(in1 + f);
        store4(out0 + f, loopMix * v0 + dryMix * x0);
        store4(out1 + f, loopMix * v1 + dryMix * x1);
        const Float4 e0 = g * x0 + feedback * v0;
        const Float4 e1 = g * x1 + feedback * v1;
        if constexpr (kExtent) {
            low0 = low0 < e0 ? low0 : e0;
            high0 = high0 > e0 ? high0 : e0;
            low1 = low1 < e1 ? low1 : e1;
            high1 = high1 > e1 ? high1 : e1;
        }
        store4(pairs, __builtin_shufflevector(e0, e1, 0, 4, 1, 5));
        store4(pairs + 4, __builtin_shufflevector(e0, e1, 2, 6, 3, 7));
    }
    // The frames left over at the loop's end, one at a time.
    for (std::int32_t f = n & ~3; f < n; ++f) {
        float* const pair = e + 2 * f;
        const float v0 = pair[0];
        const float v1 = pair[1];
        out0[f] = p.loopMix * v0 + p.dryMix * in0[f];
        out1[f] = p.loopMix * v1 + p.dryMix * in1[f];
        pair[0] = gain * in0[f] + p.feedback * v0;
        pair[1] = gain * in1[f] + p.feedback * v1;
        if constexpr (kExtent) {
            const Float4 e0 = splat(pair[0]);
            const Float4 e1 = splat(pair[1]);
            low0 = low0 < e0 ? low0 : e0;
            high0 = high0 > e0 ? high0 : e0;
            low1 = low1 < e1 ? low1 : e1;
            high1 = high1 > e1 ? high1 : e1;
        }
    }
    running = {{low0, low1}, {high0, high1}};
}

template <bool kExtent>
void blockByHand(Scene& scene, const LoopParams& params, Running& running) {
    static const std::uint32_t flushBits = subnormalFlushBits();
    const ScopedSubnormalFlush flush(flushBits);
    LoopState& s = scene.state;
    std::int32_t first = 0;
    std::int32_t count = scene.frames;
    while (count > 0) {
        const std::int32_t n = std::min(count, (s.loopLength - s.playPos) / 2);
        recordByHand<kExtent>(s.loopBuffer.data() + s.playPos, scene.in[0].data() + first,
                              scene.in[1].data() + first, scene.out[0].data() + first,
                              scene.out[1].data() + first, n, s.recordGain, params, running);
        s.playPos += 2 * n;
        if (s.playPos >= s.loopLength) {
            s.playPos = 0;
        }
        first += n;
        count -= n;
    }
}

// The engine's block, then the extent of what it wrote (in one or two stretches, round the loop's end).
void blockThenExtent(Scene& scene, const LoopParams& params, ExtentKernel kernel, Extent& sink) {
    const std::int32_t from = scene.state.playPos;
    scene.run(flushedBlock, params);
    const std::int32_t count = 2 * scene.frames;
    const std::int32_t first = std::min(count, scene.state.loopLength - from);
    const float* loop = scene.state.loopBuffer.data();
    sink = extentOf(kernel, loop, from, from + first, 2);
    if (count > first) {
        sink = extentOf(kernel, loop, 0, count - first, 2);
    }
}

const LoopParams kParams{0.9f, 1.0f, 1.0f};

// Whether the hand-written loop gives the engine's samples and elements, over a few laps' worth of blocks
// that cross the loop's end.
bool byHandIsTheEngine(std::int32_t frames) {
    Scene engine(2, false, Mode::record, frames);
    Scene byHand(2, false, Mode::record, frames);
    Running running{};
    const std::int32_t blocks = engine.lapFrames() / frames + 3;
    for (std::int32_t b = 0; b < blocks; ++b) {
        engine.run(flushedBlock, kParams);
        blockByHand<true>(byHand, kParams, running);
        for (int c = 0; c < 2; ++c) {
            if (engine.out[c] != byHand.out[c]) {
                return false;
            }
        }
    }
    return std::memcmp(engine.state.loopBuffer.data(), byHand.state.loopBuffer.data(),
                       sizeof(float) * static_cast<std::size_t>(engine.state.loopLength)) == 0;
}

void runOverview(benchmark::State& st, Variant variant, std::int32_t frames) {
    if ((variant == Variant::byHand || variant == Variant::byHandExtent) && !byHandIsTheEngine(frames)) {
        st.SkipWithError("the hand-written loop does not give the engine's bits");
        return;
    }
    Scene scene(2, false, Mode::record, frames);
    Running running{};
    Extent sink;
    for (auto _ : st) {
        switch (variant) {
            case Variant::engine: scene.run(flushedBlock, kParams); break;
            case Variant::engineFour: blockThenExtent(scene, kParams, ExtentKernel::fourLanes, sink); break;
            case Variant::engineEight: blockThenExtent(scene, kParams, ExtentKernel::eightLanes, sink); break;
            case Variant::byHand: blockByHand<false>(scene, kParams, running); break;
            case Variant::byHandExtent: blockByHand<true>(scene, kParams, running); break;
        }
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(running);
        benchmark::ClobberMemory();
    }
    setUnits(st, frames);
}

}  // namespace

void registerOverviewBenchmarks() {
    for (std::int32_t frames : kBlockSizes) {
        for (Variant variant : {Variant::engine, Variant::engineFour, Variant::engineEight, Variant::byHand,
                                Variant::byHandExtent}) {
            withFastest(
                benchmark::RegisterBenchmark(overviewName(variant, frames).c_str(),
                                             [=](benchmark::State& st) { runOverview(st, variant, frames); }))
                ->Unit(benchmark::kNanosecond);
        }
    }
}

void printOverviewTable(const Figures& figures) {
    if (!anyFigure(figures, "overview/")) {
        return;
    }
    std::printf(
        "\nA stereo recording block and the extent of what it wrote, ns per frame (CPU time); each ratio "
        "against its own loop\nwithout the extent (extent: %s lanes on this processor)\n",
        hasExtentKernel(ExtentKernel::eightLanes) ? "eight" : "four");
    std::printf("%6s %8s %8s %6s %8s %6s %8s %8s %6s\n", "frames", "engine", "+four", "ratio", "+eight",
                "ratio", "by hand", "+extent", "ratio");
    for (std::int32_t frames : kBlockSizes) {
        double f[5];
        for (int v = 0; v < 5; ++v) {
            f[v] = figure(figures, overviewName(static_cast<Variant>(v), frames));
        }
        if (f[0] > 0.0 && f[1] > 0.0 && f[2] > 0.0 && f[3] > 0.0 && f[4] > 0.0) {
            std::printf("%6d %8.3f %8.3f %6.3f %8.3f %6.3f %8.3f %8.3f %6.3f\n", frames, f[0], f[1],
                        f[1] / f[0], f[2], f[2] / f[0], f[3], f[4], f[4] / f[3]);
        }
    }
}

}  // namespace vornelio::bench
