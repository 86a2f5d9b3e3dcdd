// The line that names what the performer's last key or message did to the loop: "mark at 1.23 s",
// "octave down: 7.35 s", "repeat ignored: the loop would pass 7.35 s". Without it a key that changes
// nothing visible (mark, jump, mix with reverse) or that the instrument refuses looks like a key that
// did not arrive.
#pragma once

#include <cstdint>
#include <string>

namespace live {

// The loop as the last block left it, as the control thread sees it; lengths and positions count loop
// elements.
struct LoopView {
    std::int32_t loopLength = 0;
    std::int32_t playPos = 0;
    std::int32_t markPos = 0;
    std::int32_t channels = 1;
    bool recording = false;
    bool fading = false;
    bool reverse = false;
    bool octaveDown = false;
};

// A MIDI message as the instrument took it, with channel bits.
struct Message {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// The rules of musical time that the instrument followed, where it counts it (the live application does):
// the longest loop, what controller 127 makes, and whether it makes a free loop.
struct MusicalRules {
    std::int32_t longestFrames = 0;  // 0: the VST 2 count's rules
    // The frames of the loop that controller 127 makes with the message's value, or 0 for none.
    std::int32_t newLoopFrames = 0;
    bool freeLength = false;
};

// What `message` did, told from the loop just before it and just after the block that took it; what the
// loop's rules refuse is told from those rules, and a change the rules allow but the loop did not make is
// told as the memory it lacked. Seconds are the loop's as it sounds at `sampleRate` (the server's).
// Empty for a message that is neither a key, the pedal nor controller 127. Control thread.
std::string describeAction(const Message& message, const LoopView& before, const LoopView& after,
                           double sampleRate, const MusicalRules& rules = {});

}  // namespace live
