// The key actions that rewrite the loop as a whole: clear, octave stretch and compress, fold, repeat,
// mirror, and mix with the reverse.
//
// All but clearLoop build the new loop in one pass over another array, which then replaces the old one:
// a reserve array when the engine has one with room (the old loop's array then becomes the next spare),
// else a fresh one. Each pass writes every element of the new loop. Every action leaves loopLength >= 1,
// a buffer of exactly loopLength elements and both positions inside it. Where an action cannot do that
// (its result would hold no element, the new array cannot be had, or a stretch would pass
// kMaxStretchLength) it does nothing at all, and the loop plays on as it was.
//
// Threads: these run inside the host's event call on the audio thread, between two audio blocks. Beyond
// the reserve they allocate and release memory, so they never run from the block function.
#include "loop/LoopEngine.h"

#include <algorithm>
#include <utility>

namespace vornelio {

namespace {

// A position halved as an element index, for a loop shortened to `newLength`. When the old length was
// odd, its last index halves onto newLength itself; that position goes to the last element instead.
std::int32_t halvedPosition(std::int32_t pos, std::int32_t newLength) {
    return std::min(pos / 2, newLength - 1);
}

}  // namespace

// One octave down: every frame of `channels` elements is played twice in succession. With two channels
// and an odd length the last element has no partner; it is doubled on its own, like a one-channel frame.
void LoopEngine::stretch() noexcept {
    LoopState& s = state_;
    if (!doubleFits(s.loopLength, kMaxStretchLength)) {
        return;
    }
    SampleBuffer fresh = takeArray(2 * s.loopLength, false);
    if (!fresh) {
        return;
    }
    const std::int32_t length = s.loopLength;
    // Separate plain loops for one and two channels, so that the compiler can vectorise each.
    const float* __restrict old = s.loopBuffer.data();
    float* __restrict out = fresh.data();
    if (s.channels == 1) {
        for (std::int32_t i = 0; i < length; ++i) {
            out[2 * i] = old[i];
            out[2 * i + 1] = old[i];
        }
    } else {
        const std::int32_t whole = length - length % 2;  // elements in complete frames
        for (std::int32_t i = 0; i < whole; i += 2) {
            out[2 * i] = old[i];
            out[2 * i + 1] = old[i + 1];
            out[2 * i + 2] = old[i];
            out[2 * i + 3] = old[i + 1];
        }
        if (whole < length) {
            out[2 * whole] = old[whole];
            out[2 * whole + 1] = old[whole];
        }
    }
    replaceLoop(std::move(fresh), 2 * length);
    s.playPos = 2 * s.playPos;
    s.markPos = 2 * s.markPos;
    s.octaveDown = true;
}

// Back up an octave: frame k of the new loop is frame 2k of the old one, so every second frame is
// dropped. With two channels and an odd new length the last new element has no partner; it is taken
// from its even index, like a one-channel frame.
void LoopEngine::compress() noexcept {
    LoopState& s = state_;
    const std::int32_t half = s.loopLength / 2;
    if (half == 0) {
        return;  // a one-element loop cannot be halved
    }
    SampleBuffer fresh = takeArray(half, false);
    if (!fresh) {
        return;
    }
    const float* __restrict old = s.loopBuffer.data();
    float* __restrict out = fresh.data();
    if (s.channels == 1) {
        for (std::int32_t i = 0; i < half; ++i) {
            out[i] = old[2 * i];
        }
    } else {
        const std::int32_t whole = half - half % 2;  // elements in complete frames
        for (std::int32_t i = 0; i < whole; i += 2) {
            out[i] = old[2 * i];
            out[i + 1] = old[2 * i + 1];
        }
        if (whole < half) {
            out[whole] = old[2 * whole];
        }
    }
    replaceLoop(std::move(fresh), half);
    s.playPos = halvedPosition(s.playPos, half);
    s.markPos = halvedPosition(s.markPos, half);
    s.octaveDown = false;
}

void LoopEngine::clearLoop() noexcept {
    std::fill_n(state_.loopBuffer.data(), state_.loopLength, 0.0f);
    state_.reverse = false;
    state_.octaveDown = false;
}

void LoopEngine::toggleOctave() noexcept {
    if (state_.octaveDown) {
        compress();
    } else {
        stretch();
    }
}

void LoopEngine::foldLoop() noexcept {
    LoopState& s = state_;
    const std::int32_t half = s.loopLength / 2;
    if (half == 0) {
        return;  // a one-element loop has no second half to fold
    }
    SampleBuffer fresh = takeArray(half, false);
    if (!fresh) {
        return;
    }
    // With an odd length the last element is dropped.
    for (std::int32_t i = 0; i < half; ++i) {
        fresh[i] = s.loopBuffer[half + i] + s.loopBuffer[i];
    }
    replaceLoop(std::move(fresh), half);
    // A position in the dropped half is halved; one in the kept half stays where it is.
    if (s.playPos >= half) {
        s.playPos = halvedPosition(s.playPos, half);
    }
    if (s.markPos >= half) {
        s.markPos = halvedPosition(s.markPos, half);
    }
}

void LoopEngine::repeatLoop() noexcept {
    LoopState& s = state_;
    if (!doubleFits(s.loopLength, maxLoopLength())) {
        return;
    }
    SampleBuffer fresh = takeArray(2 * s.loopLength, false);
    if (!fresh) {
        return;
    }
    const std::int32_t length = s.loopLength;
    const float* __restrict old = s.loopBuffer.data();
    float* __restrict out = fresh.data();
    for (std::int32_t i = 0; i < length; ++i) {
        out[i] = old[i];
        out[length + i] = old[i];
    }
    // The positions keep their values and so point into the first copy.
    replaceLoop(std::move(fresh), 2 * length);
}

void LoopEngine::mirrorLoop() noexcept {
    LoopState& s = state_;
    if (!doubleFits(s.loopLength, maxLoopLength())) {
        return;
    }
    SampleBuffer fresh = takeArray(2 * s.loopLength, false);
    if (!fresh) {
        return;
    }
    const std::int32_t length = s.loopLength;
    const float* __restrict old = s.loopBuffer.data();
    float* __restrict out = fresh.data();
    // Reversed by element, not by frame: in stereo the appended half also swaps the two channels.
    for (std::int32_t i = 0; i < length; ++i) {
        out[i] = old[i];
        out[2 * length - 1 - i] = old[i];
    }
    replaceLoop(std::move(fresh), 2 * length);
}

void LoopEngine::mixReverse() noexcept {
    LoopState& s = state_;
    const std::int32_t length = s.loopLength;
    SampleBuffer fresh = takeArray(length, false);
    if (!fresh) {
        return;
    }
    // Reversed by element, as in mirrorLoop: new[i] = old[L-1-i] + old[i], so the result reads the same
    // forwards and backwards. Each pair of mirrored elements is read once and gives both of its results,
    // each summed in the order of its own formula.
    const float* __restrict old = s.loopBuffer.data();
    float* __restrict out = fresh.data();
    const std::int32_t last = length - 1;
    for (std::int32_t i = 0; i < length / 2; ++i) {
        out[i] = old[last - i] + old[i];
        out[last - i] = old[i] + old[last - i];
    }
    if (length % 2 != 0) {
        out[length / 2] = old[length / 2] + old[length / 2];  // the middle element is doubled
    }
    replaceLoop(std::move(fresh), length);
}

}  // namespace vornelio
