/*
 * Answers the editor's calls from the instrument core, in one of two scales. When musical() holds,
 * values are converted between the editor's scale and the core's plain one, and names, texts,
 * defaults and steps come from matching functions; otherwise values pass unchanged.
 */
#include "editor/CoreHost.h"

#include <cstdio>

#include "editor/ParameterScale.h"
#include "instrument/ParameterList.h"
#include "programs/ProgramBank.h"

namespace vornelio::editor {

// A false result reaches Editor::press, which then shows its notice.
bool CoreHost::sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return core_.postEvent(InstrumentEvent::midiAt(0, status, data1, data2));
}

void CoreHost::setParameter(std::int32_t index, float value) {
    core_.setParameter(index, static_cast<float>(plainValue(index, value)));
}

// The inverse of the conversion in parameterValue; the two must change together.
double CoreHost::plainValue(std::int32_t index, float value) const noexcept {
    return musical() ? plainFromEditor(index, value) : static_cast<double>(value);
}

std::int32_t CoreHost::parameterCount() const { return musical() ? kNumMusicalParams : kNumParams; }

std::string CoreHost::parameterName(std::int32_t index) const {
    return musical() ? nameOf(index) : std::string(InstrumentCore::parameterName(index));
}

float CoreHost::parameterDefault(std::int32_t index) const {
    return musical() ? defaultOf(index) : InstrumentCore::parameterDefault(index);
}

std::string CoreHost::parameterText(std::int32_t index, float value) const {
    if (musical()) {
        return textOf(index, value);
    }
    // Two decimals read at a glance; the host's eight characters show noise in the last digits.
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

// Zero marks a continuous parameter, which the editor draws as a knob and does not snap.
std::int32_t CoreHost::parameterSteps(std::int32_t index) const { return musical() ? stepsOf(index) : 0; }

float CoreHost::parameterValue(std::int32_t index) const {
    const float plain = core_.parameter(index);
    return musical() ? editorFromPlain(index, plain) : plain;
}

}  // namespace vornelio::editor
