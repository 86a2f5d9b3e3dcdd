// The length of the instrument's loop as a performance leaves it, for --laps: the host cannot ask the
// plug-in, so it follows the loop library's rules for the length (controller 127 and the keys that
// stretch, fold, repeat and mirror the loop, each within its limit), in loop elements, one per channel
// per frame. The VST 2 module counts 44100 elements a second (LoopModel); the other formats count
// musical time (MusicalLoopModel).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "TimedEvent.h"
#include "loop/LoopRules.h"
#include "loop/MusicalTime.h"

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

// The loop in musical time: frames at the host's rate, seconds or bars of the tempo and meter at each
// event, the control channel, and a free loop whose take runs from the pedal's press to its release (the
// frames between the two events) or to the longest take.
class MusicalLoopModel {
public:
    // `timeAt` gives the host's tempo and meter at a frame.
    MusicalLoopModel(double sampleRate, int channels, const vornelio::MusicalSettings& settings,
                     std::function<vornelio::HostTime(std::int64_t)> timeAt);

    // A MIDI message at its frame.
    void apply(const TimedEvent& event);

    // The frames of one lap, or nothing while a free loop has no length yet: waiting for its take, or
    // still taking (`reason` says which).
    std::optional<std::int64_t> lapFrames(const char** reason) const;

private:
    enum class Free { none, waiting, taking };
    void startTake(std::int64_t frame);
    // Fixes the take at `frames`, with the tempo of `frame`, where it ends.
    void endTake(std::int32_t frames, std::int64_t frame);
    // A take that reached the longest loop before `frame` ended there, on its last frame.
    void endTakeAtLimit(std::int64_t frame);

    double rate_;
    int channels_;
    vornelio::MusicalSettings settings_;
    std::function<vornelio::HostTime(std::int64_t)> timeAt_;
    vornelio::LoopShape shape_;  // in elements, channels_ per frame
    Free free_ = Free::none;
    bool recording_ = false;
    std::int64_t takeStart_ = 0;
};

}  // namespace render
