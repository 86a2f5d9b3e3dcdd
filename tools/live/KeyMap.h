// The computer keyboard as the instrument's controller, so that it plays without any MIDI device: one
// key for the pedal, one for each of the nine loop keys, digits for new loops, program up and down, quit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "loop/KeyMap.h"

namespace live {

struct KeyBinding {
    enum class Action { pedal, loopKey, newLoop, programDown, programUp, quit };
    char key;
    Action action;
    vornelio::LoopAction loopAction;  // for loopKey: which of the instrument's keys it plays
    std::uint8_t seconds;             // for newLoop
    // What the legend says after the key, or null where the binding before it says it for both; a loop
    // key's text is its name in the instrument's key map.
    const char* label;

    // The MIDI note a loopKey binding plays.
    std::uint8_t note() const { return static_cast<std::uint8_t>(vornelio::loopKey(loopAction).note); }
};

std::optional<KeyBinding> bindingFor(char key);
// One line naming every key, shown above the status line.
std::string keyLegend();

}  // namespace live
