// The performer's controls: the two controllers and the nine keys, with what each key does and what it is
// called. The engine's MIDI control reads this table, and so does every tool that plays, shows or names
// the keys, so that a key is spelt out in one place only.
#pragma once

#include <cstdint>
#include <string_view>

namespace vornelio {

// MIDI status kinds with the channel bits cleared.
inline constexpr std::int32_t kNoteOn = 0x90;
inline constexpr std::int32_t kControlChange = 0xB0;

// Controller 64 records while its value is above 64; controller 127 makes a new loop of its value's
// seconds (see LoopRules.h).
inline constexpr std::int8_t kSustainPedal = 64;
inline constexpr std::int8_t kNewLoopController = 127;
inline constexpr std::int8_t kPedalThreshold = 64;

enum class LoopAction : std::uint8_t { clear, reverse, octave, jump, mark, fold, repeat, mirror, mixReverse };

struct LoopKey {
    std::int8_t note;
    LoopAction action;
    std::string_view name;   // as a control shows it: "Mix with reverse"
    std::string_view label;  // as a mark on a picture shows it: "mix rev"
    // Whether the action changes what a session keeps of the loop. The jump only moves the play
    // position, which moves all the time anyway.
    bool editsLoop;
};

// In the order of their notes.
inline constexpr LoopKey kLoopKeys[] = {
    {36, LoopAction::clear, "Clear", "clear", true},
    {48, LoopAction::reverse, "Reverse", "reverse", true},
    {55, LoopAction::octave, "Octave", "octave", true},
    {72, LoopAction::jump, "Jump to mark", "jump", false},
    {75, LoopAction::mark, "Mark", "mark", true},
    {82, LoopAction::fold, "Fold", "fold", true},
    {84, LoopAction::repeat, "Repeat", "repeat", true},
    {87, LoopAction::mirror, "Mirror", "mirror", true},
    {91, LoopAction::mixReverse, "Mix with reverse", "mix rev", true},
};

// The key on `note`, or null for a note that is no key.
constexpr const LoopKey* findLoopKey(std::int32_t note) noexcept {
    for (const LoopKey& key : kLoopKeys) {
        if (key.note == note) {
            return &key;
        }
    }
    return nullptr;
}

// The key that does `action`.
constexpr const LoopKey& loopKey(LoopAction action) noexcept {
    for (const LoopKey& key : kLoopKeys) {
        if (key.action == action) {
            return key;
        }
    }
    return kLoopKeys[0];  // not reached: every action has its key
}

// Whether a pedal value means down.
constexpr bool pedalDown(std::int8_t value) noexcept { return value > kPedalThreshold; }

}  // namespace vornelio
