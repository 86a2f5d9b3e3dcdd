#include "editor/CoreHost.h"

#include <cstdio>

#include "programs/ProgramBank.h"

namespace vornelio::editor {

bool CoreHost::sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return core_.postEvent(InstrumentEvent::midiAt(0, status, data1, data2));
}

std::int32_t CoreHost::parameterCount() const { return kNumParams; }

std::string CoreHost::parameterName(std::int32_t index) const {
    return std::string(InstrumentCore::parameterName(index));
}

float CoreHost::parameterDefault(std::int32_t index) const { return InstrumentCore::parameterDefault(index); }

std::string CoreHost::parameterText(std::int32_t, float value) const {
    // Two decimals read at a glance; the host's eight characters show noise in the last digits.
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

}  // namespace vornelio::editor
