/*
 * Maps parameter values between the editor's 0 to 1 scale and the plain ranges of the parameter
 * list. Editor input passes through plainFromEditor, also on its way to a text, and defaults come
 * back through editorFromPlain. An index that findParameter does not know gives a neutral result
 * instead of an error.
 */
#include "editor/ParameterScale.h"

#include <algorithm>
#include <cmath>

#include "instrument/ParameterList.h"

namespace vornelio::editor {

double plainFromEditor(std::int32_t index, float value) noexcept {
    const ParameterInfo* info = findParameter(index);
    if (info == nullptr) {
        return 0.0;
    }
    // std::clamp would let NaN through, so it is caught first and lands on the minimum.
    const double share = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), 0.0, 1.0);
    const double plain = info->minimum + share * (info->maximum - info->minimum);
    // Rounding happens in plain units: over 0 to 3, an editor value of 0.4 gives 1.2 and so 1.
    return info->stepped ? std::round(plain) : plain;
}

float editorFromPlain(std::int32_t index, double plain) noexcept {
    const ParameterInfo* info = findParameter(index);
    // The negated comparison keeps an empty range out of the division below, and NaN bounds too.
    if (info == nullptr || std::isnan(plain) || !(info->maximum > info->minimum)) {
        // NaN stays NaN, even for an unknown index, so callers can still tell "no value" from 0.
        return std::isnan(plain) ? static_cast<float>(plain) : 0.0f;
    }
    const double clamped = std::clamp(plain, info->minimum, info->maximum);
    return static_cast<float>(((info->stepped ? std::round(clamped) : clamped) - info->minimum) /
                              (info->maximum - info->minimum));
}

std::int32_t stepsOf(std::int32_t index) noexcept {
    const ParameterInfo* info = findParameter(index);
    // One step per whole plain unit: 0 to 3 has 3 steps between four positions.
    return info != nullptr && info->stepped ? static_cast<std::int32_t>(info->maximum - info->minimum) : 0;
}

std::string nameOf(std::int32_t index) {
    const ParameterInfo* info = findParameter(index);
    return info != nullptr ? std::string(info->name) : std::string();
}

float defaultOf(std::int32_t index) noexcept {
    const ParameterInfo* info = findParameter(index);
    return info != nullptr ? editorFromPlain(index, info->defaultValue) : 0.0f;
}

std::string textOf(std::int32_t index, float value) {
    return parameterValueText(index, plainFromEditor(index, value));
}

bool automatable(std::int32_t index) noexcept {
    const ParameterInfo* info = findParameter(index);
    return info != nullptr && info->automatable;
}

}  // namespace vornelio::editor
