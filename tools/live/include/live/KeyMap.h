// The computer keyboard as the instrument's controller, so that it plays without any MIDI device: one
// key for the pedal, one for each of the nine loop keys, digits for new loops, program up and down, a pair
// of keys for each of the three values, quit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "loop/KeyMap.h"

namespace live {

struct KeyBinding {
    enum class Action { pedal, loopKey, newLoop, programDown, programUp, parameter, quit };
    char key;
    Action action;
    vornelio::LoopAction loopAction;  // for loopKey: which of the instrument's keys it plays
    std::uint8_t seconds;             // for newLoop
    std::int8_t parameter;            // for parameter: Feedback, Loop Mix or Dry Mix
    std::int8_t step;                 // for parameter: -1 down, +1 up
    // What the legend says after the key, or null where a binding before it says it for both; a loop
    // key's text is its name in the instrument's key map, a value's pair is named after the value.
    const char* label;

    // The MIDI note a loopKey binding plays.
    std::uint8_t note() const { return static_cast<std::uint8_t>(vornelio::loopKey(loopAction).note); }
};

// How far one press of a value's key moves it.
inline constexpr float kParameterStep = 0.05f;

std::optional<KeyBinding> bindingFor(char key);

// The value one step from `value` in the direction of `step` (-1 or +1), on the steps' grid (0, 0.05 ...
// 1) and within 0 to 1: a value between two steps goes to the nearer one in that direction.
float steppedValue(float value, int step);

// The lines naming every key, shown above the status line, each at most `width` characters (0: one
// line), broken between entries, joined by '\n'. The new loops' lengths count seconds, or bars where
// controller 127 counts bars.
std::string keyLegend(int width, bool lengthsInBars = false);

}  // namespace live
