// The rules by which the loop's length changes: how long a new loop is, how long the keys may make it,
// and what every message does to the length. The engine follows them when it rewrites the loop; tools
// that must know the length without asking the instrument (a renderer that plays whole laps, a soak run
// that tracks the memory in use) follow the same functions.
#pragma once

#include <algorithm>
#include <cstdint>

#include "loop/KeyMap.h"

namespace vornelio {

// Loop elements per second per channel. Fixed: the loop does not follow the host's sample rate.
inline constexpr std::int32_t kSamplesPerSecond = 44100;
// The longest loop that controller 127, repeat and mirror make, in seconds per channel.
inline constexpr std::int32_t kMaxLoopSeconds = 8;
inline constexpr std::int32_t kInitialLoopLength = 4 * kSamplesPerSecond;
// The octave stretch has no musical limit, but memory has one: past 2^24 elements (64 MiB of samples,
// more than six minutes of one channel) it refuses, so that alternating clear and stretch can neither
// exhaust memory nor overflow the 32-bit length.
inline constexpr std::int32_t kMaxStretchLength = 1 << 24;

// The longest loop repeat, mirror and controller 127 may make for a channel count.
constexpr std::int32_t maxLoopLength(std::int32_t channels) noexcept {
    return (channels == 2 ? 2 : 1) * kMaxLoopSeconds * kSamplesPerSecond;
}

// The seconds of the loop that controller 127 makes with `value`: 0 gives 4, more than 8 gives 8. A data
// byte of 0x80 or more is no valid MIDI: 0, for no new loop at all.
constexpr std::int32_t newLoopSeconds(std::int8_t value) noexcept {
    if (value < 0) {
        return 0;
    }
    return value == 0 ? 4 : std::min<std::int32_t>(value, kMaxLoopSeconds);
}

// Its length in elements for a channel count; 0 for no new loop.
constexpr std::int32_t newLoopLength(std::int8_t value, std::int32_t channels) noexcept {
    return (channels == 2 ? 2 : 1) * newLoopSeconds(value) * kSamplesPerSecond;
}

// Whether twice `length` stays within `limit`, asked in a way that cannot overflow.
constexpr bool doubleFits(std::int32_t length, std::int32_t limit) noexcept { return length <= limit / 2; }

// The length and the octave switch, which together decide what every message does to the length.
struct LoopShape {
    std::int32_t length = kInitialLoopLength;
    bool octaveDown = false;
    friend constexpr bool operator==(const LoopShape&, const LoopShape&) = default;
};

// The shape after a MIDI message (channel bits cleared, data bytes signed, as the engine takes them) in a
// block of `channels` channels, when every array the message needs can be had.
constexpr LoopShape shapeAfter(LoopShape shape, std::int32_t status, std::int8_t data1, std::int8_t data2,
                               std::int32_t channels) noexcept {
    if (status == kControlChange && data1 == kNewLoopController) {
        const std::int32_t length = newLoopLength(data2, channels);
        return length > 0 ? LoopShape{length, false} : shape;
    }
    const LoopKey* key = status == kNoteOn && data2 > 0 ? findLoopKey(data1) : nullptr;
    if (key == nullptr) {
        return shape;
    }
    // A rewrite that could not keep at least one element, or would pass its limit, changes nothing.
    switch (key->action) {
        case LoopAction::clear: shape.octaveDown = false; break;
        case LoopAction::octave:
            if (!shape.octaveDown && doubleFits(shape.length, kMaxStretchLength)) {
                shape = {2 * shape.length, true};
            } else if (shape.octaveDown && shape.length >= 2) {
                shape = {shape.length / 2, false};
            }
            break;
        case LoopAction::fold: shape.length = shape.length >= 2 ? shape.length / 2 : shape.length; break;
        case LoopAction::repeat:
        case LoopAction::mirror:
            if (doubleFits(shape.length, maxLoopLength(channels))) {
                shape.length *= 2;
            }
            break;
        default: break;
    }
    return shape;
}

}  // namespace vornelio
