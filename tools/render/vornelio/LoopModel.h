// The length of the instrument's loop as a performance leaves it, for --laps: the host cannot ask the
// plug-in, so it follows the loop library's rules for the length (controller 127 and the keys that
// stretch, fold, repeat and mirror the loop, each within its limit), in loop elements, one per channel
// per frame.
#pragma once

#include <cstdint>

#include "TimedEvent.h"
#include "loop/LoopRules.h"

namespace render {

class LoopModel {
public:
    // A MIDI message as the instrument receives it, with the channel count of its latest audio block
    // (1 before the first block).
    void apply(const TimedEvent& event, int channels);

    std::int64_t elements() const { return shape_.length; }
    // The frames of one lap when the loop plays `channels` channels; a lap of an odd number of
    // elements in stereo ends half-way into a frame, so it is rounded up.
    std::int64_t lapFrames(int channels) const { return (elements() + channels - 1) / channels; }

private:
    vornelio::LoopShape shape_;  // the loop at construction
};

}  // namespace render
