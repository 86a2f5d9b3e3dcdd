// The computer keyboard as the instrument's controller, so that it plays without any MIDI device: one
// key for the pedal, one for each of the nine loop keys, digits for new loops, program up and down, quit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace live {

struct KeyBinding {
    enum class Action { pedal, loopKey, newLoop, programDown, programUp, quit };
    char key;
    Action action;
    std::uint8_t value;  // the MIDI key for loopKey, the seconds for newLoop
    const char* label;
};

std::span<const KeyBinding> keyBindings();
std::optional<KeyBinding> bindingFor(char key);
// One line naming every key, shown above the status line.
std::string keyLegend();

}  // namespace live
