// The audio path set up in one mode, ready to run block after block, and the streaming kernel that
// moves the same bytes as the engine's block and does nothing else (the memory bound). Shared by the
// benchmarks and by the instruction counter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "loop/LoopBlock.h"
#include "loop/LoopEngine.h"
#include "loop/SubnormalFlush.h"

namespace vornelio::bench {

// What the loop does during a block: plays only (idle), ramps the gain up from 0 and then records,
// records at full gain throughout, or fades out from full gain.
enum class Mode { idle, ramp, record, fade };
inline constexpr const char* kModeNames[] = {"idle", "ramp", "record", "fade"};

// The gain that a finished ramp rests at.
inline constexpr float kFullGain = 1.0049993f;
// Frames that a fade from full gain writes.
inline constexpr std::int32_t kFadeFrames = 202;

using BlockFunction = void (*)(LoopState&, const float* const[2], float* const[2], std::int32_t, std::int32_t,
                               const LoopParams&);

namespace detail {

// One run of whole frames over contiguous loop elements. writeChannels is how many of each frame's
// elements are written back: 0, 1 (channel 0) or all.
template <int kChannels, int kWriteChannels>
void streamFrames(float* __restrict e, const float* __restrict in0, const float* __restrict in1,
                  float* __restrict out0, float* __restrict out1, std::int32_t n) {
    for (std::int32_t f = 0; f < n; ++f) {
        const float x0 = in0[f];
        const float v0 = e[kChannels * f];
        out0[f] = v0 + x0;
        if constexpr (kWriteChannels >= 1) {
            e[kChannels * f] = x0;
        }
        if constexpr (kChannels == 2) {
            const float x1 = in1[f];
            const float v1 = e[2 * f + 1];
            out1[f] = v1 + x1;
            if constexpr (kWriteChannels == 2) {
                e[2 * f + 1] = x1;
            }
        } else {
            out1[f] = v0 + x0;
        }
    }
}

template <int kChannels, int kWriteChannels>
void streamSegment(LoopState& s, const float* const in[2], float* const out[2], std::int32_t first,
                   std::int32_t count) {
    while (count > 0) {
        const std::int32_t n = std::min(count, (s.loopLength - s.playPos) / kChannels);
        streamFrames<kChannels, kWriteChannels>(s.loopBuffer.data() + s.playPos, in[0] + first, in[1] + first,
                                                out[0] + first, out[1] + first, n);
        s.playPos += n * kChannels;
        if (s.playPos >= s.loopLength) {
            s.playPos = 0;
        }
        first += n;
        count -= n;
    }
}

template <int kChannels>
void streamBlockOf(LoopState& s, const float* const in[2], float* const out[2], std::int32_t frames) {
    if (s.recording) {
        streamSegment<kChannels, kChannels>(s, in, out, 0, frames);
    } else if (s.recordGain > 0.0f) {
        const std::int32_t fading = std::min(frames, kFadeFrames);
        streamSegment<kChannels, 1>(s, in, out, 0, fading);
        streamSegment<kChannels, 0>(s, in, out, fading, frames - fading);
    } else {
        streamSegment<kChannels, 0>(s, in, out, 0, frames);
    }
}

}  // namespace detail

// The memory bound: per frame it reads the input samples and the loop elements, writes both outputs and
// the loop elements that the mode writes, with one addition per element. It walks the loop forward
// whatever the direction (the bytes are the same) and needs a loop length that is a multiple of the
// channel count.
inline void streamBlock(LoopState& s, const float* const inputs[2], float* const outputs[2],
                        std::int32_t channels, std::int32_t frames, const LoopParams&) {
    s.channels = channels;
    if (channels == 2) {
        detail::streamBlockOf<2>(s, inputs, outputs, frames);
    } else {
        detail::streamBlockOf<1>(s, inputs, outputs, frames);
    }
}

// The engine's block as processReplacing runs it: with subnormals flushed to zero for its duration.
inline void flushedBlock(LoopState& s, const float* const inputs[2], float* const outputs[2],
                         std::int32_t channels, std::int32_t frames, const LoopParams& params) {
    static const std::uint32_t flushBits = subnormalFlushBits();
    const ScopedSubnormalFlush flush(flushBits);
    processLoopBlock(s, inputs, outputs, channels, frames, params);
}

// A loop of four seconds in the given channel count and mode, with noise in the loop and the inputs.
// contentScale scales the loop content (a tiny scale makes it subnormal); silentInput gives zero input.
struct Scene {
    Scene(std::int32_t channels, bool reverse, Mode mode, std::int32_t frames, float contentScale = 0.5f,
          bool silentInput = false)
        : channels(channels), frames(frames), mode(mode) {
        std::minstd_rand random(12345);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        const std::int32_t length = channels * 4 * kSamplesPerSecond;
        content.resize(static_cast<std::size_t>(length));
        for (float& v : content) {
            v = contentScale * noise(random);
        }
        state.loopBuffer = SampleBuffer::zeros(length);
        state.loopLength = length;
        restoreContent();
        state.reverse = reverse;
        state.recording = mode == Mode::ramp || mode == Mode::record;
        state.recordGain = mode == Mode::record ? kFullGain : 0.0f;
        state.channels = channels;
        for (int j = 0; j < 2; ++j) {
            in[j].resize(static_cast<std::size_t>(frames));
            out[j].assign(static_cast<std::size_t>(frames), 0.0f);
            for (float& v : in[j]) {
                v = silentInput ? 0.0f : 0.5f * noise(random);
            }
        }
    }

    void restoreContent() { std::copy(content.begin(), content.end(), state.loopBuffer.data()); }

    // Puts the gain back where the mode starts, so that every block ramps or fades anew.
    void beginBlock() {
        if (mode == Mode::ramp) {
            state.recordGain = 0.0f;
        } else if (mode == Mode::fade) {
            state.recordGain = kFullGain;
        }
    }

    void run(BlockFunction block, const LoopParams& params) {
        const float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        block(state, inputs, outputs, channels, frames, params);
    }

    // Frames in one lap of the loop.
    std::int32_t lapFrames() const { return state.loopLength / channels; }

    LoopState state;
    std::vector<float> content;
    std::vector<float> in[2], out[2];
    std::int32_t channels;
    std::int32_t frames;
    Mode mode;
};

}  // namespace vornelio::bench
