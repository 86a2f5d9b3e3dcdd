// The parameters of a core that counts musical time (ParameterList.h) on the editor's scale: a control
// goes from 0 to 1 over its parameter's plain range, and a stepped one takes its whole values only, step s
// of n at s / n. The owners that show these parameters (CoreHost, the LV2 UI) turn the editor's values
// into plain ones here and back.
#pragma once

#include <cstdint>
#include <string>

namespace vornelio::editor {

// The plain value of the editor's value `value` (held to 0 to 1; a stepped parameter's nearest step).
double plainFromEditor(std::int32_t index, float value) noexcept;
// The editor's value of a plain one (held to the parameter's range); NaN stays NaN.
float editorFromPlain(std::int32_t index, double plain) noexcept;
// 0 for a continuous parameter, else its number of steps between 0 and 1 (16 for Control channel).
std::int32_t stepsOf(std::int32_t index) noexcept;
std::string nameOf(std::int32_t index);
// The default on the editor's scale.
float defaultOf(std::int32_t index) noexcept;
// The text of the editor's value: "95 %", "Bars", "Channel 3", "On".
std::string textOf(std::int32_t index, float value);
// Whether a host may automate it: the others are set without a gesture the host would record.
bool automatable(std::int32_t index) noexcept;

}  // namespace vornelio::editor
