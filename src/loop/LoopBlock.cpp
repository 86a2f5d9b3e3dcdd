// The audio path, fast. A block is cut into segments over which the gain rule stays the same: a ramp up
// or a fade, whose gains are worked out before the segment runs, then steady recording or plain
// playback. Each segment is cut again into runs that end where the position wraps. Inside a run the loop
// elements lie next to each other in memory, so the inner loop carries no remainder and no branch, and
// the compiler runs several frames at once in vector registers. One layout, stereo played backward, is
// vectorized by hand, because the compiler does not vectorize a descending stream of pairs.
//
// Every sample and loop element comes from the same float operations, in the same order, as in the plain
// twin (LoopBlockReference.cpp): a vector lane computes exactly what the scalar step computes, so the two
// give the same bits. Fused multiply-adds are off for the whole build.
#include <algorithm>
#include <cstring>

#include "loop/LoopBlock.h"

// Lets the compiler run consecutive frames side by side. Frames do not depend on one another: the only
// overlap allowed between the host's buffers is input j being output j, and each frame reads its input
// before it writes its output; the loop array is never a host buffer.
#if defined(__clang__)
#define VORNELIO_FRAMES_INDEPENDENT _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define VORNELIO_FRAMES_INDEPENDENT _Pragma("GCC ivdep")
#else
#define VORNELIO_FRAMES_INDEPENDENT
#endif

namespace vornelio {

namespace {

// Vectors of four floats where the compiler offers them (GCC and Clang, on every target).
#if defined(__GNUC__) && defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define VORNELIO_HAVE_FLOAT4 1
#define VORNELIO_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
using Float4 = float __attribute__((vector_size(16)));
Float4 splat(float v) { return Float4{v, v, v, v}; }
// Unaligned, as the host's buffers and the loop's runs may start anywhere.
Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }
#endif
#endif
#ifndef VORNELIO_HAVE_FLOAT4
#define VORNELIO_HAVE_FLOAT4 0
#endif

// Which elements a segment writes: none (playback), every channel's (recording), or channel 0's only
// (the fade after recording stops).
enum class Writes { none, all, first };

// The gain of each frame of a segment: one value throughout, or one value per frame during a ramp.
struct SteadyGain {
    float value;
    float operator[](std::int32_t) const { return value; }
    SteadyGain from(std::int32_t) const { return *this; }
#if VORNELIO_HAVE_FLOAT4
    Float4 four(std::int32_t) const { return splat(value); }
#endif
};
struct RampGain {
    const float* values;
    float operator[](std::int32_t f) const { return values[f]; }
    RampGain from(std::int32_t f) const { return {values + f}; }
#if VORNELIO_HAVE_FLOAT4
    Float4 four(std::int32_t f) const { return load4(values + f); }
#endif
};

// A ramp or fade never lasts longer than 203 frames, so it is worked out in one piece of this size.
constexpr std::int32_t kRampFrames = 256;

// Read in place of an input that the host does not supply.
constexpr std::int32_t kSilenceFrames = 1024;
alignas(64) constexpr float kSilence[kSilenceFrames] = {};

// The host's buffers for the frames of one block that are still to run.
struct Block {
    const float* in[2];
    float* out[2];
    LoopParams p;
};

// The gains of the coming frames of a ramp up: each frame first adds a step while the gain is below 1.
std::int32_t rampUp(float& gain, float* gains, std::int32_t most) {
    std::int32_t n = 0;
    while (n < most && gain < 1.0f) {
        gain += kGainStep;
        gains[n++] = gain;
    }
    return n;
}

// The gains of the coming frames of a fade: each frame first takes a step off while the gain is above 0.
std::int32_t fadeOut(float& gain, float* gains, std::int32_t most) {
    std::int32_t n = 0;
    while (n < most && gain > 0.0f) {
        gain -= kGainStep;
        gains[n++] = gain;
    }
    return n;
}

// Stereo played backward: frame f's two elements lie below those of frame f - 1, channel 1 under
// channel 0. `low` is the lowest element of the run, so frame f's pair starts at low + 2 * (n - 1 - f).
// The compiler does not vectorize a descending stream of pairs, so where the compiler offers vectors of
// four floats this takes four frames at a time by hand: two loads give the four pairs, and one shuffle per
// channel both separates the channels and puts the frames in order. Each lane does the scalar step's
// operations, so the results are the same. The last frames, and every frame without vectors, take the
// scalar loop, which walks the pairs upwards and thus the frames from the last one back.
template <Writes kWrites, class Gain>
void runFramesStereoBackward(float* low, const float* in0, const float* in1, float* out0, float* out1,
                             std::int32_t n, Gain gain, const LoopParams& p) {
    std::int32_t f = 0;
#if VORNELIO_HAVE_FLOAT4
    const Float4 feedback = splat(p.feedback);
    const Float4 loopMix = splat(p.loopMix);
    const Float4 dryMix = splat(p.dryMix);
    for (; f + 4 <= n; f += 4) {
        float* const pairs = low + 2 * (n - 4 - f);
        // Frames f + 3 and f + 2, then f + 1 and f, each as channel 1, channel 0.
        const Float4 high = load4(pairs);
        const Float4 lowFrames = load4(pairs + 4);
        const Float4 v0 = VORNELIO_SHUFFLE(lowFrames, high, 3, 1, 7, 5);
        const Float4 v1 = VORNELIO_SHUFFLE(lowFrames, high, 2, 0, 6, 4);
        const Float4 x0 = load4(in0 + f);
        store4(out0 + f, loopMix * v0 + dryMix * x0);
        const Float4 x1 = load4(in1 + f);
        store4(out1 + f, loopMix * v1 + dryMix * x1);
        if constexpr (kWrites != Writes::none) {
            const Float4 g = gain.four(f);
            const Float4 e0 = g * x0 + feedback * v0;
            const Float4 e1 = kWrites == Writes::all ? g * x1 + feedback * v1 : v1;
            store4(pairs + 4, VORNELIO_SHUFFLE(e1, e0, 1, 5, 0, 4));
            store4(pairs, VORNELIO_SHUFFLE(e1, e0, 3, 7, 2, 6));
        }
    }
#endif
    // Frames f to n - 1 are left; their pairs are the lowest of the run.
    const std::int32_t left = n - f;
    const float feedback1 = p.feedback;
    const float loopMix1 = p.loopMix;
    const float dryMix1 = p.dryMix;
    VORNELIO_FRAMES_INDEPENDENT
    for (std::int32_t r = 0; r < left; ++r) {
        const std::int32_t frame = f + left - 1 - r;
        float* const pair = low + 2 * r;
        const float x0 = in0[frame];
        const float v0 = pair[1];
        out0[frame] = loopMix1 * v0 + dryMix1 * x0;
        if constexpr (kWrites != Writes::none) {
            pair[1] = gain[frame] * x0 + feedback1 * v0;
        }
        const float x1 = in1[frame];
        const float v1 = pair[0];
        out1[frame] = loopMix1 * v1 + dryMix1 * x1;
        if constexpr (kWrites == Writes::all) {
            pair[0] = gain[frame] * x1 + feedback1 * v1;
        }
    }
}

// n whole frames over one run. e is channel 0's element of the first frame; each later frame's starts
// kChannels elements further on in the direction of play, and in stereo channel 1's element is the next
// one in that direction.
template <int kChannels, int kStep, Writes kWrites, class Gain>
void runFrames(float* e, const float* in0, const float* in1, float* out0, float* out1, std::int32_t n,
               Gain gain, const LoopParams& p) {
    if constexpr (kChannels == 2 && kStep < 0) {
        runFramesStereoBackward<kWrites>(e - (2 * n - 1), in0, in1, out0, out1, n, gain, p);
    } else {
        const float feedback = p.feedback;
        const float loopMix = p.loopMix;
        const float dryMix = p.dryMix;
        VORNELIO_FRAMES_INDEPENDENT
        for (std::int32_t f = 0; f < n; ++f) {
            float* const e0 = e + kStep * kChannels * f;
            const float x0 = in0[f];
            const float v0 = *e0;
            const float y0 = loopMix * v0 + dryMix * x0;
            out0[f] = y0;
            if constexpr (kWrites != Writes::none) {
                *e0 = gain[f] * x0 + feedback * v0;
            }
            if constexpr (kChannels == 2) {
                const float x1 = in1[f];
                const float v1 = e0[1];
                out1[f] = loopMix * v1 + dryMix * x1;
                if constexpr (kWrites == Writes::all) {
                    e0[1] = gain[f] * x1 + feedback * v1;
                }
            } else {
                out1[f] = y0;
            }
        }
    }
}

// One channel's step of a stereo frame that a wrap cuts in two.
template <bool kChannel0, Writes kWrites>
void runElement(float& e, float x, float& out, float gain, const LoopParams& p) {
    const float v = e;
    out = p.loopMix * v + p.dryMix * x;
    if constexpr (kWrites == Writes::all || (kWrites == Writes::first && kChannel0)) {
        e = gain * x + p.feedback * v;
    }
}

// `count` frames from frame `first` under one gain rule, run by run between the wraps.
template <int kChannels, int kStep, Writes kWrites, class Gain>
void runSegment(LoopState& s, const Block& b, std::int32_t first, std::int32_t count, Gain gain) {
    float* const loop = s.loopBuffer.data();
    const std::int32_t length = s.loopLength;
    const std::int32_t total = kChannels * count;
    std::int32_t pos = s.playPos;
    // Elements of this segment done so far; element k belongs to frame k / kChannels.
    std::int32_t k = 0;
    while (k < total) {
        const std::int32_t toWrap = kStep > 0 ? length - pos : pos + 1;
        const std::int32_t run = std::min(toWrap, total - k);
        std::int32_t done = 0;
        if (kChannels == 2 && (k & 1) != 0) {
            // The run starts with channel 1 of a frame whose channel 0 came before the wrap.
            const std::int32_t f = k / 2;
            const std::int32_t i = first + f;
            runElement<false, kWrites>(loop[pos], b.in[1][i], b.out[1][i], gain[f], b.p);
            done = 1;
        }
        const std::int32_t frames = (run - done) / kChannels;
        const std::int32_t f = (k + done) / kChannels;
        const std::int32_t i = first + f;
        runFrames<kChannels, kStep, kWrites>(loop + pos + kStep * done, b.in[0] + i, b.in[1] + i,
                                             b.out[0] + i, b.out[1] + i, frames, gain.from(f), b.p);
        done += kChannels * frames;
        if (done < run) {
            // The run ends with channel 0 of a frame whose channel 1 comes after the wrap.
            const std::int32_t last = (k + done) / 2;
            runElement<true, kWrites>(loop[pos + kStep * done], b.in[0][first + last], b.out[0][first + last],
                                      gain[last], b.p);
            ++done;
        }
        pos += kStep * done;
        if (pos == length) {
            pos = 0;
        } else if (pos < 0) {
            pos = length - 1;
        }
        k += done;
    }
    s.playPos = pos;
}

// `frames` frames of a block, segment by segment as the gain rule changes.
template <int kChannels, int kStep>
void runBlock(LoopState& s, const Block& b, std::int32_t frames) {
    std::int32_t first = 0;
    while (first < frames) {
        const std::int32_t left = frames - first;
        if (s.recording && s.recordGain < 1.0f) {
            float gains[kRampFrames];
            const std::int32_t n = rampUp(s.recordGain, gains, std::min(left, kRampFrames));
            runSegment<kChannels, kStep, Writes::all>(s, b, first, n, RampGain{gains});
            first += n;
        } else if (s.recording) {
            runSegment<kChannels, kStep, Writes::all>(s, b, first, left, SteadyGain{s.recordGain});
            first = frames;
        } else if (s.recordGain > 0.0f) {
            float gains[kRampFrames];
            const std::int32_t n = fadeOut(s.recordGain, gains, std::min(left, kRampFrames));
            runSegment<kChannels, kStep, Writes::first>(s, b, first, n, RampGain{gains});
            first += n;
        } else {
            runSegment<kChannels, kStep, Writes::none>(s, b, first, left, SteadyGain{0.0f});
            first = frames;
        }
    }
}

void runBlock(LoopState& s, const Block& b, std::int32_t frames) {
    if (s.channels == 2) {
        s.reverse ? runBlock<2, -1>(s, b, frames) : runBlock<2, 1>(s, b, frames);
    } else {
        s.reverse ? runBlock<1, -1>(s, b, frames) : runBlock<1, 1>(s, b, frames);
    }
}

}  // namespace

void processLoopBlock(LoopState& s, const float* const inputs[2], float* const outputs[2],
                      std::int32_t channels, std::int32_t frames, const LoopParams& params) noexcept {
    s.channels = channels == 2 ? 2 : 1;
    const LoopParams p = params;
    if (frames <= 0) {
        return;
    }
    // In mono the second input is never read; pointing it at the first keeps its offsets meaningful.
    const float* const in1 = s.channels == 2 ? inputs[1] : inputs[0];
    if (inputs[0] != nullptr && in1 != nullptr) {
        runBlock(s, Block{{inputs[0], in1}, {outputs[0], outputs[1]}, p}, frames);
        return;
    }
    // A missing input reads as zeros, piece by piece from the silent buffer.
    for (std::int32_t first = 0; first < frames; first += kSilenceFrames) {
        const Block b{
            {inputs[0] != nullptr ? inputs[0] + first : kSilence, in1 != nullptr ? in1 + first : kSilence},
            {outputs[0] + first, outputs[1] + first},
            p};
        runBlock(s, b, std::min(kSilenceFrames, frames - first));
    }
}

}  // namespace vornelio
