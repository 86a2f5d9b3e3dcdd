// A copy of the loop as a session keeps it: the content and what playback needs to go on from where it
// was (positions, direction, octave switch), without the performer's momentary state (the pedal and the
// record gain), which belongs to the instance that plays it.
#pragma once

#include <cstdint>

#include "loop/SampleBuffer.h"

namespace vornelio {

struct LoopImage {
    SampleBuffer content;  // exactly the loop's length in elements
    // The loop's array that taking the image over replaced, handed back with the image to be released
    // where the image is.
    SampleBuffer replaced;
    std::int32_t channels = 1;  // the channel count the loop was played with when it was taken
    std::int32_t playPos = 0;
    std::int32_t markPos = 0;
    bool reverse = false;
    bool octaveDown = false;

    std::int32_t length() const noexcept { return content.size(); }

    // Whether the image can become a loop: at least one element, both positions inside it, one or two
    // channels.
    bool isPlayable() const noexcept {
        return length() >= 1 && playPos >= 0 && playPos < length() && markPos >= 0 && markPos < length() &&
               (channels == 1 || channels == 2);
    }
};

}  // namespace vornelio
