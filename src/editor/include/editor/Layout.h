// The editor's layout as data: every rectangle it draws and what a click or drag there stands for.
// Painting and hit testing both read it, so that a control is never drawn in one place and clicked in
// another, and a test can check it without a display. Logical coordinates, 720 x 360.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/Canvas.h"

namespace vornelio::editor {

inline constexpr int kLogicalWidth = 720;
inline constexpr int kLogicalHeight = 360;

enum class ActionKind : std::uint8_t {
    none,
    loopKey,      // index: the key's place in kLoopKeys; a note-on
    newLoop,      // index: its seconds, 1 to 8; controller 127
    recordLatch,  // the pedal down, or up when the loop records
    parameter,    // index: the parameter; drag, wheel, double-click
};

struct Action {
    ActionKind kind = ActionKind::none;
    std::int32_t index = 0;
    friend constexpr bool operator==(const Action&, const Action&) = default;
};

struct Control {
    Rect rect;
    Action action;
};

struct Layout {
    Rect header;
    Rect waveform;
    Rect transport;  // the record button, the new-loop buttons and the action line
    Rect actionLine;
    Rect keys;                      // the nine keys
    Rect parameters;                // the parameter controls
    std::vector<Control> controls;  // every control, none overlapping
};

// The layout for `parameterCount` parameters (up to six are shown). Three or fewer stand in one row of
// knobs; more take a second, lower row (the settings' choices), for which the waveform is 40 units shorter.
Layout makeLayout(std::int32_t parameterCount);

// A note's name with its octave, middle C (60) being C4: "C3" for 48, "D#5" for 75.
std::string noteName(std::int32_t note);
// A key button's text: "Reverse · C3" for the key at `keyIndex` in kLoopKeys.
std::string keyLabel(std::int32_t keyIndex);

}  // namespace vornelio::editor
