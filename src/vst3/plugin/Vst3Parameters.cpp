/*
 * Translates between three views of a parameter: the host's list position and id, the core's index
 * and plain value, and the normalized number or text the host exchanges. Ids below six index the
 * core's list directly, while the two higher blocks encode a controller and a channel. Text
 * conversions go through the same number conversions, so what is displayed and what is typed agree
 * with what is sent. Nothing here keeps state.
 */
#include "Vst3Parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "Vst3Text.h"
#include "instrument/ParameterList.h"

namespace vornelio::vst3plugin {

// Ids double as indices into the core's list, so a differing count would leave a parameter
// unreachable or read past the list.
static_assert(kValueParameters == kNumMusicalParams);

namespace {

// The number of steps of a stepped parameter, 0 for a continuous one.
std::int32_t stepsOf(const ParameterInfo& info) {
    return info.stepped ? static_cast<std::int32_t>(info.maximum - info.minimum) : 0;
}

// Strips spaces only, not tabs. Blank text needs the early return, since substr would throw at
// npos.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<ParameterKind> parameterKind(ParamID id) noexcept {
    if (id < static_cast<ParamID>(kValueParameters)) {
        return ParameterKind{ParameterKind::value, static_cast<std::int32_t>(id)};
    }
    // The offset from the base is the channel: 0x203 is controller 127 on channel 3, counted from
    // 0. Ids between the blocks stand for nothing.
    for (const auto& [base, controller] : {std::pair{kPedalBase, 64}, std::pair{kNewLoopBase, 127}}) {
        if (id >= base && id < base + kMidiChannels) {
            return ParameterKind{ParameterKind::midiController, 0, static_cast<std::uint8_t>(controller),
                                 static_cast<std::uint8_t>(id - base)};
        }
    }
    return std::nullopt;
}

// Positions 6 to 21 give 0x100 to 0x10F, and 22 to 37 give 0x200 to 0x20F. The caller must keep
// the index in range, as nothing here checks it.
ParamID parameterIdAt(std::int32_t index) noexcept {
    if (index < kValueParameters) {
        return static_cast<ParamID>(index);
    }
    index -= kValueParameters;
    return index < kMidiChannels ? kPedalBase + index : kNewLoopBase + (index - kMidiChannels);
}
std::optional<ParamID> mappedParameter(std::int32_t channel, std::int32_t controller) noexcept {
    if (channel < 0 || channel >= kMidiChannels) {
        return std::nullopt;
    }
    if (controller == vst3::kCtrlSustainOnOff) {
        return kPedalBase + channel;
    }
    if (controller == vst3::kCtrlPolyModeOn) {
        return kNewLoopBase + channel;
    }
    return std::nullopt;
}

std::uint8_t controllerByte(double normalized) noexcept {
    // Written as a negated comparison so that NaN also gives 0; lround has no defined result for
    // it.
    if (!(normalized > 0.0)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::lround(std::min(normalized, 1.0) * 127.0));
}

double plainValue(std::int32_t index, double normalized) noexcept {
    const ParameterInfo* info = findParameter(index);
    // clamp would let NaN through, so it is replaced first.
    normalized = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    if (info == nullptr || !info->stepped) {
        return normalized;
    }
    const std::int32_t steps = stepsOf(*info);
    // With a range of 1 to 16 there are 15 steps: 2/15 gives floor(2.13) = 2, so plain 3. A
    // normalized 1.0 gives 16, which the min brings back to 15.
    return info->minimum + std::min<double>(steps, std::floor(normalized * (steps + 1)));
}

double normalizedValue(std::int32_t index, double plain) noexcept {
    const ParameterInfo* info = findParameter(index);
    if (std::isnan(plain)) {
        return 0.0;
    }
    if (info == nullptr || !info->stepped) {
        return std::clamp(plain, 0.0, 1.0);
    }
    // Rounds to a whole step so that plainValue returns the same one: in a range of 1 to 16, plain
    // 3 becomes 2/15. A stepped parameter needs a maximum above its minimum, or the division is by
    // zero.
    const double step = std::round(std::clamp(plain, info->minimum, info->maximum)) - info->minimum;
    return step / stepsOf(*info);
}

bool describeParameter(std::int32_t index, vst3::ParameterInfo& info) noexcept {
    if (index < 0 || index >= kParameterCount) {
        return false;
    }
    // Clears the fields not set below, so nothing the host left in the record remains.
    info = {};
    info.id = parameterIdAt(index);
    info.unitId = vst3::kRootUnitId;
    // Dereferenced unchecked: parameterIdAt must yield only ids that parameterKind recognises, so
    // change the two together.
    const ParameterKind kind = *parameterKind(info.id);
    if (kind.kind == ParameterKind::value) {
        const ParameterInfo& parameter = musicalParameters()[static_cast<std::size_t>(kind.index)];
        copyText(info.title, parameter.name);
        copyText(info.shortTitle, parameter.name);
        info.stepCount = stepsOf(parameter);
        info.defaultNormalizedValue = normalizedValue(kind.index, parameter.defaultValue);
        // The settings' steps have names: hosts show them as a list. Free length is not offered for
        // automation (a switch during a take waits for the next loop).
        info.flags = (parameter.automatable ? vst3::ParameterInfo::kCanAutomate : 0) |
                     (parameter.stepped ? vst3::ParameterInfo::kIsList : 0);
        return true;
    }
    // Hidden and not automatable: hosts neither list nor automate them (Ardour lists only parameters that
    // can be automated or are read-only), and they change only through the controllers mapped onto them.
    const std::string channel = std::to_string(kind.channel + 1);
    copyText(info.title, (kind.controller == 64 ? "Pedal, channel " : "New loop, channel ") + channel);
    copyText(info.shortTitle, (kind.controller == 64 ? "Pedal " : "New loop ") + channel);
    info.stepCount = 127;
    info.defaultNormalizedValue = 0.0;
    info.flags = vst3::ParameterInfo::kIsHidden;
    return true;
}

std::string parameterText(const ParameterKind& kind, double normalized) {
    if (kind.kind == ParameterKind::midiController) {
        return std::to_string(controllerByte(normalized));
    }
    return parameterValueText(kind.index, plainValue(kind.index, normalized));
}

std::optional<double> parameterValue(const ParameterKind& kind, std::string_view text) {
    if (kind.kind == ParameterKind::midiController) {
        text = trimmed(text);
        int byte = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), byte);
        // from_chars stops at the first character it can't use, so the end check rejects "64x";
        // empty text fails through the error code.
        if (error != std::errc() || end != text.data() + text.size() || byte < 0 || byte > 127) {
            return std::nullopt;
        }
        return byte / 127.0;
    }
    const std::optional<double> plain = parameterFromText(kind.index, text);
    if (!plain) {
        return std::nullopt;
    }
    return normalizedValue(kind.index, *plain);
}

}  // namespace vornelio::vst3plugin
