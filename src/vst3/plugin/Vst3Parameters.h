// The plug-in's parameters as a VST 3 host sees them: the core's six (Feedback, Loop Mix, Dry Mix, then
// Length in, Control channel and Free length, from instrument/ParameterList.h) under their indices as
// their ids, and one hidden parameter for each MIDI channel of the pedal (controller 64) and of controller
// 127, onto which IMidiMapping maps those controllers: VST 3 delivers controllers only as parameter
// changes, and one parameter a channel keeps the channel that sent them.
//
// Values travel normalized, 0 to 1. The three values are their own plain values. A stepped setting of
// stepCount steps has stepCount + 1 plain values, as VST 3 maps them: a plain step s is s / stepCount, and
// a normalized n is the step min(stepCount, floor(n x (stepCount + 1))).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vst3/Vst3Structs.h"

namespace vornelio::vst3plugin {

using vst3::ParamID;

inline constexpr std::int32_t kValueParameters = 6;  // the core's list
inline constexpr std::int32_t kMidiChannels = 16;
inline constexpr ParamID kPedalBase = 0x100;    // + channel: controller 64
inline constexpr ParamID kNewLoopBase = 0x200;  // + channel: controller 127
// The six parameters of the list, then the pedal's 16 channels, then controller 127's.
inline constexpr std::int32_t kParameterCount = kValueParameters + 2 * kMidiChannels;

// What a parameter id stands for.
struct ParameterKind {
    enum Kind { value, midiController } kind;
    std::int32_t index = 0;       // value: the core's parameter index
    std::uint8_t controller = 0;  // midiController: 64 or 127
    std::uint8_t channel = 0;     // midiController: 0 to 15
};

std::optional<ParameterKind> parameterKind(ParamID id) noexcept;
// The id at a position of the list (0 to kParameterCount - 1).
ParamID parameterIdAt(std::int32_t index) noexcept;
// The id a controller of a channel is mapped to, if it is mapped.
std::optional<ParamID> mappedParameter(std::int32_t channel, std::int32_t controller) noexcept;

// A normalized controller value as the 7-bit MIDI value it stands for (hosts send v / 127).
std::uint8_t controllerByte(double normalized) noexcept;

// The core's plain value of a normalized one, and back, for the core's parameter `index` (a value that is
// not a number counts as 0).
double plainValue(std::int32_t index, double normalized) noexcept;
double normalizedValue(std::int32_t index, double plain) noexcept;

// The host's record of a parameter. False for an index outside the list.
bool describeParameter(std::int32_t index, vst3::ParameterInfo& info) noexcept;

// The text of a normalized value, as the core's list shows it ("95 %", "Bars", "Channel 3") or as the
// controller's MIDI value.
std::string parameterText(const ParameterKind& kind, double normalized);
// The normalized value a text stands for, as the core's list reads it ("95", "0.95", "bars", "3"), or
// the MIDI value of a controller. Nothing for a text that stands for no value.
std::optional<double> parameterValue(const ParameterKind& kind, std::string_view text);

}  // namespace vornelio::vst3plugin
