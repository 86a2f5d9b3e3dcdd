// The parameters as the front-ends that count musical time show them (CLAP, LV2, the live application,
// and the editor that builds its controls from this list): the three values of the programs, then the
// three settings of musical time. Each has its range, steps, default and texts both ways, so that every
// front-end reads them from here. The VST 2 module keeps its own three parameters and their eight-digit
// texts (ProgramBank, ValueText.h) and never sees the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "programs/ProgramBank.h"

namespace vornelio {

// Indices of the settings, after the three values of the programs.
inline constexpr std::int32_t kLengthIn = 3;        // 0 Seconds, 1 Bars
inline constexpr std::int32_t kControlChannel = 4;  // 0 Omni, 1 to 16
inline constexpr std::int32_t kFreeLength = 5;      // 0 Off, 1 On
inline constexpr std::int32_t kNumMusicalParams = 6;

struct ParameterInfo {
    std::int32_t index;
    std::string_view name;    // "Control channel"
    std::string_view symbol;  // for formats that name a port: "control_channel"
    double minimum;
    double maximum;
    double defaultValue;
    // False for a continuous value; true for one that takes the whole numbers from minimum to maximum.
    bool stepped;
    // Whether a host may automate it. Free length may be switched at any time, but a switch during a take
    // waits for the next loop, so automating it means nothing to a performance.
    bool automatable;
};

// The six parameters in index order.
std::span<const ParameterInfo> musicalParameters() noexcept;
// The parameter with that index, or null.
const ParameterInfo* findParameter(std::int32_t index) noexcept;

// The text of a value: "95 %" for the three values (one decimal where the percentage is not whole:
// "95.5 %"), "Seconds" or "Bars", "Omni" or "Channel 3", "Off" or "On". Empty for an unknown index.
std::string parameterValueText(std::int32_t index, double value);

// The value of a text, or nothing for a text that means no value of that parameter. For the three values
// a number with a % sign, or above 1, is a percentage, and a number from 0 to 1 without one the plain value
// ("95", "95 %" and "0.95" are all 0.95; "1" is 1.0; "1 %" is 0.01); the result is held to 0 to 1. The
// settings take their own texts in any case ("bars", "omni", "channel 3" or "3", "on"), or their plain
// number. Spaces around the text are allowed.
std::optional<double> parameterFromText(std::int32_t index, std::string_view text);

}  // namespace vornelio
