#include "Vst3Parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "Vst3Text.h"
#include "instrument/InstrumentCore.h"

namespace vornelio::vst3plugin {

namespace {

float defaultValue(std::int32_t index) {
    const LoopProgram defaults;
    switch (index) {
        case kFeedback: return defaults.feedback;
        case kLoopMix: return defaults.loopMix;
        default: return defaults.dryMix;
    }
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<ParameterKind> parameterKind(ParamID id) noexcept {
    if (id < static_cast<ParamID>(kNumParams)) {
        return ParameterKind{ParameterKind::value, static_cast<std::int32_t>(id)};
    }
    for (const auto& [base, controller] : {std::pair{kPedalBase, 64}, std::pair{kNewLoopBase, 127}}) {
        if (id >= base && id < base + kMidiChannels) {
            return ParameterKind{ParameterKind::midiController, 0, static_cast<std::uint8_t>(controller),
                                 static_cast<std::uint8_t>(id - base)};
        }
    }
    return std::nullopt;
}

ParamID parameterIdAt(std::int32_t index) noexcept {
    if (index < kNumParams) {
        return static_cast<ParamID>(index);
    }
    index -= kNumParams;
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
    if (!(normalized > 0.0)) {
        return 0;
    }
    return static_cast<std::uint8_t>(std::lround(std::min(normalized, 1.0) * 127.0));
}

bool describeParameter(std::int32_t index, vst3::ParameterInfo& info) noexcept {
    if (index < 0 || index >= kParameterCount) {
        return false;
    }
    info = {};
    info.id = parameterIdAt(index);
    info.unitId = vst3::kRootUnitId;
    const ParameterKind kind = *parameterKind(info.id);
    if (kind.kind == ParameterKind::value) {
        copyText(info.title, InstrumentCore::parameterName(kind.index));
        copyText(info.shortTitle, InstrumentCore::parameterName(kind.index));
        info.stepCount = 0;
        info.defaultNormalizedValue = defaultValue(kind.index);
        info.flags = vst3::ParameterInfo::kCanAutomate;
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
    return InstrumentCore::valueText(static_cast<float>(normalized));
}

std::optional<double> parameterValue(const ParameterKind& kind, std::string_view text) {
    text = trimmed(text);
    if (kind.kind == ParameterKind::midiController) {
        int byte = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), byte);
        if (error != std::errc() || end != text.data() + text.size() || byte < 0 || byte > 127) {
            return std::nullopt;
        }
        return byte / 127.0;
    }
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) {
        return std::nullopt;
    }
    parsed = std::clamp(parsed, 0.0, 1.0);
    // The texts cut digits off rather than round, so the float nearest to a text may show one digit less
    // ("0.949999" is a hair above the float nearest to it). The float a few steps up that shows the text
    // itself is the value that text stands for.
    float value = static_cast<float>(parsed);
    for (int step = 0; step < 64 && value <= 1.0f; ++step) {
        if (InstrumentCore::valueText(value) == text) {
            return value;
        }
        value = std::nextafter(value, 2.0f);
    }
    return static_cast<float>(parsed);
}

}  // namespace vornelio::vst3plugin
