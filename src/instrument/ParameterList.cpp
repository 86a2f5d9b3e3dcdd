/*
 * Turns parameter values into text and text back into values, both driven by one constant table of
 * ranges. Each direction looks its row up by index and then splits on whether the parameter is
 * stepped: continuous values pass as percentages, stepped ones as words or whole numbers. Reading
 * a stepped value goes through the writer, since parameterFromText compares the text with what
 * parameterValueText gives for each step, so a new wording needs changing in one place. There is
 * no mutable state, so calls may come in any order.
 */
#include "instrument/ParameterList.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace vornelio {

namespace {

// Rows must stand in the order of their index constants, because findParameter uses the index as
// the position in this array.
constexpr ParameterInfo kParameters[kNumMusicalParams] = {
    {kFeedback, "Feedback", "feedback", 0.0, 1.0, 0.95f, false, true},
    {kLoopMix, "Loop Mix", "loop_mix", 0.0, 1.0, 1.0, false, true},
    {kDryMix, "Dry Mix", "dry_mix", 0.0, 1.0, 0.0, false, true},
    {kLengthIn, "Length in", "length_in", 0.0, 1.0, 0.0, true, true},
    {kControlChannel, "Control channel", "control_channel", 0.0, 16.0, 0.0, true, true},
    {kFreeLength, "Free length", "free_length", 0.0, 1.0, 0.0, true, false},
};

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A character that is not blank exists here, so the second search cannot fail: " 50 " has its
    // first at 1 and last at 2, which leaves two characters.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Ignores case for ASCII letters alone, whatever the locale. The sizes are compared first because
// std::equal would otherwise read past the end of b.
bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

std::optional<double> number(std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "50x" gives nothing. from_chars also accepts "inf" and
    // "nan", which the last test turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> percentFromText(std::string_view text) {
    bool percent = false;
    if (!text.empty() && text.back() == '%') {
        percent = true;
        text = trimmed(text.substr(0, text.size() - 1));
    }
    const std::optional<double> value = number(text);
    if (!value) {
        return std::nullopt;
    }
    // Without a percent sign, a number up to 1 is a fraction and a larger one a percentage: "0.5",
    // "50" and "50 %" all give 0.5, while "1" gives 1.0 and "1 %" gives 0.01.
    const double plain = percent || *value > 1.0 ? *value / 100.0 : *value;
    return std::clamp(plain, 0.0, 1.0);
}

// A whole number within the parameter's range, or nothing.
std::optional<double> stepFromText(const ParameterInfo& info, std::string_view text) {
    const std::optional<double> value = number(text);
    if (!value || *value != std::floor(*value) || *value < info.minimum || *value > info.maximum) {
        return std::nullopt;
    }
    return *value;
}

}  // namespace

std::span<const ParameterInfo> musicalParameters() noexcept { return kParameters; }

const ParameterInfo* findParameter(std::int32_t index) noexcept {
    return index >= 0 && index < kNumMusicalParams ? &kParameters[index] : nullptr;
}

std::string parameterValueText(std::int32_t index, double value) {
    const ParameterInfo* info = findParameter(index);
    if (info == nullptr) {
        return {};
    }
    if (!info->stepped) {
        // Tenths of a percent, so that the float nearest 0.95 shows as 95 and not as 94.99999.
        const double tenths = std::round(value * 1000.0);
        char text[32];
        // Whole percentages lose their decimal: 0.95 makes 950 tenths and shows as "95 %", 0.955
        // makes 955 and shows as "95.5 %".
        if (std::fmod(tenths, 10.0) == 0.0) {
            std::snprintf(text, sizeof text, "%.0f %%", tenths / 10.0);
        } else {
            std::snprintf(text, sizeof text, "%.1f %%", tenths / 10.0);
        }
        return text;
    }
    const auto step = static_cast<std::int32_t>(std::clamp(std::round(value), info->minimum, info->maximum));
    switch (index) {
        case kLengthIn: return step == 0 ? "Seconds" : "Bars";
        case kControlChannel: return step == 0 ? "Omni" : "Channel " + std::to_string(step);
        default: return step == 0 ? "Off" : "On";
    }
}

std::optional<double> parameterFromText(std::int32_t index, std::string_view text) {
    const ParameterInfo* info = findParameter(index);
    if (info == nullptr) {
        return std::nullopt;
    }
    text = trimmed(text);
    if (!info->stepped) {
        return percentFromText(text);
    }
    // Words are tried before numbers, in any case of letters: "omni" gives 0 and "channel 5" gives
    // 5 for the control channel.
    for (double step = info->minimum; step <= info->maximum; step += 1.0) {
        if (sameWord(text, parameterValueText(index, step))) {
            return step;
        }
    }
    // Catches spellings the loop misses, such as "channel 05" or extra spaces before the number;
    // what remains must still be a whole number in range.
    if (index == kControlChannel && text.size() > 8 && sameWord(text.substr(0, 8), "channel ")) {
        text = trimmed(text.substr(8));
    }
    return stepFromText(*info, text);
}

}  // namespace vornelio
