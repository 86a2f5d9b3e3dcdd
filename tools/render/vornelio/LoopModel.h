// The length of the instrument's loop as a performance leaves it, for --laps: the host cannot ask the
// plug-in, so it follows the rules by which VornelioVSTi sets the length (controller 127 and the keys
// that stretch, fold, repeat and mirror the loop), in loop elements, one per channel per frame.
#pragma once

#include <cstdint>

#include "TimedEvent.h"

namespace render {

class LoopModel {
public:
    // A MIDI message as the instrument receives it, with the channel count of its latest audio block
    // (1 before the first block).
    void apply(const TimedEvent& event, int channels);

    std::int64_t elements() const { return elements_; }
    // The frames of one lap when the loop plays `channels` channels; a lap of an odd number of
    // elements in stereo ends half-way into a frame, so it is rounded up.
    std::int64_t lapFrames(int channels) const { return (elements_ + channels - 1) / channels; }

private:
    static constexpr std::int64_t kSamplesPerSecond = 44'100;
    static constexpr std::int64_t kMaxLoopSeconds = 8;
    static constexpr std::int64_t kLongest = std::int64_t{1} << 40;

    std::int64_t elements_ = 4 * kSamplesPerSecond;  // the loop at construction
    bool octaveDown = false;
};

}  // namespace render
