// The line that names what the performer's last key or message did to the loop: "mark at 1.23 s",
// "octave down: 7.35 s", "repeat ignored: the loop would pass 7.35 s". Without it a key that changes
// nothing visible (mark, jump, mix with reverse) or that the instrument refuses looks like a key that
// did not arrive. The live application's terminal, the editor and the LV2 UI all tell it with these
// functions, from the display snapshot's last action or from what they saw themselves.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vornelio {

// The loop as it stood just before or just after a message; lengths and positions count loop elements.
struct LoopSummary {
    std::int32_t loopLength = 0;
    std::int32_t playPos = 0;
    std::int32_t markPos = 0;
    std::int32_t channels = 1;
    bool recording = false;
    bool fading = false;  // the pedal is up and the input still fades out of the loop
    bool reverse = false;
    bool octaveDown = false;
};

// A MIDI message as the instrument took it, with channel bits.
struct MidiMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// What became of a message: no action at all (a note that is no key, a note-off), done, ignored because
// the loop's rules refuse it, or failed for want of memory.
enum class ActionOutcome : std::uint8_t { none, done, ignored, failed };

ActionOutcome actionOutcome(const MidiMessage& message, const LoopSummary& before,
                            const LoopSummary& after) noexcept;

// What `message` did, told from the loop just before and just after it; what the loop's rules refuse is
// told from those rules, and a change the rules allow but the loop did not make is told as the memory it
// lacked. Seconds are the loop's as it sounds at `sampleRate` (the host's). Empty for a message that is
// neither a key, the pedal nor controller 127. Writes at most text.size() - 1 characters and a
// terminator, and answers the characters written; allocates nothing. Any thread.
std::size_t describeAction(const MidiMessage& message, const LoopSummary& before, const LoopSummary& after,
                           double sampleRate, std::span<char> text) noexcept;
// The same as a string.
std::string describeAction(const MidiMessage& message, const LoopSummary& before, const LoopSummary& after,
                           double sampleRate);

}  // namespace vornelio
