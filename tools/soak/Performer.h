// The soak's performer: a random performance for one stereo instance, block by block, over bounded input.
// A busy player's MIDI: the pedal down and up, every key, controller 127 with random lengths and messages
// the instrument ignores, on any channel. It follows the loop's length as the instrument sets it and
// leaves out every stretch that would take the loop past 16 seconds of stereo (the longest loop the
// instrument's reserve holds), so that the whole performance plays within the reserve.
#pragma once

#include <cstdint>
#include <random>

#include "loop/LoopRules.h"
#include "vst/MidiEventList.h"

namespace soak {

// The loop's length in elements as the MIDI of a stereo instance leaves it, by the loop library's rules,
// which the instrument follows.
class LoopLength {
public:
    static constexpr std::int32_t kChannels = 2;
    static constexpr std::int64_t kElementsPerSecond = kChannels * vornelio::kSamplesPerSecond;
    // The longest loop the performance lets a stretch make: the longest that controller 127, repeat and
    // mirror make (8 seconds), stretched an octave down.
    static constexpr std::int64_t kLongest = 2 * std::int64_t{vornelio::maxLoopLength(kChannels)};

    // The loop at construction, sized while no block had run, and after every message since.
    std::int64_t elements() const { return shape_.length; }
    // Whether the octave key would now stretch the loop past kLongest.
    bool stretchWouldPassLongest() const { return !shape_.octaveDown && 2 * elements() > kLongest; }
    void apply(unsigned char status, unsigned char data1, unsigned char data2);

private:
    vornelio::LoopShape shape_;
};

class Performer {
public:
    explicit Performer(std::uint64_t seed);

    // Appends the events of the block from `frame` on, `frames` long, to `events`.
    void perform(std::int64_t frame, std::int32_t frames, vst::MidiEventList& events);
    // The block's input on both channels, every sample within -1..1.
    void input(float* left, float* right, std::int32_t frames);

    const LoopLength& loop() const { return loop_; }
    std::int64_t longestLoop() const { return longest_; }
    std::int64_t messages() const { return messages_; }
    std::int64_t skippedStretches() const { return skippedStretches_; }

private:
    // One channel's source, at random levels.
    struct Voice {
        int kind = 0;  // 0 silence, 1 a tone, 2 noise, 3 a tone over noise
        double phase = 0.0;
        double step = 0.0;  // phase per frame, in turns
        float tone = 0.0f;
        float noise = 0.0f;
    };

    void send(vst::MidiEventList& events, unsigned char status, unsigned char data1, unsigned char data2);
    void playSomething(vst::MidiEventList& events);
    void chooseVoice(Voice& voice);
    float sample(Voice& voice);

    std::mt19937_64 random_;
    LoopLength loop_;
    std::int64_t longest_ = 0;
    bool pedalDown_ = false;
    std::int64_t nextEvent_ = 0;   // frame of the next message
    vst::int32 delta_ = 0;         // its frame in the block
    std::int64_t nextVoices_ = 0;  // frame from which the input changes
    Voice voices_[2];
    std::int64_t messages_ = 0;
    std::int64_t skippedStretches_ = 0;
};

}  // namespace soak
