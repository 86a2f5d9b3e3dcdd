/*
 * Turns a display snapshot into the values and texts the editor draws, with positions as fractions
 * of the loop and times already formatted. Nothing is kept between calls.
 */
#include "editor/ViewModel.h"

#include <algorithm>
#include <cstdio>

namespace vornelio::editor {

std::string secondsText(double seconds) {
    char text[32];
    if (seconds >= 60.0) {
        const int minutes = static_cast<int>(seconds / 60.0);
        // The width of 4 counts the point and the decimal, so 65 seconds reads 1:05.0.
        std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60.0 * minutes);
    } else {
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    }
    return text;
}

ViewModel makeViewModel(const DisplaySnapshot& s) {
    ViewModel v;
    v.valid = s.loopLength > 0;
    v.channels = s.channels == 2 ? 2 : 1;
    // An empty loop counts as length 1, which keeps the divisions below defined; valid is false
    // then.
    const double length = std::max<std::int32_t>(s.loopLength, 1);
    v.playColumn = s.columnOf(s.playPos);
    v.markColumn = s.columnOf(s.markPos);
    v.playFraction = std::clamp(s.playPos / length, 0.0, 1.0);
    v.markFraction = std::clamp(s.markPos / length, 0.0, 1.0);
    v.reverse = s.reverse;
    v.octaveDown = s.octaveDown;
    // Recording wins over a fade when both hold.
    v.record = s.recording ? RecordState::recording : s.fading() ? RecordState::fading : RecordState::playing;
    v.recordGain = std::clamp(s.recordGain, 0.0f, 1.0f);
    v.lengthSeconds = s.seconds(s.loopLength);
    v.positionSeconds = s.seconds(s.playPos);
    v.lengthText = secondsText(v.lengthSeconds);
    v.positionText = secondsText(v.positionSeconds);
    v.channelsText = v.channels == 2 ? "Stereo" : "Mono";
    v.actionSequence = s.action.sequence;
    v.actionOutcome = s.action.outcome;
    v.actionText = s.action.text;
    v.parameterCount = std::clamp<std::int32_t>(s.parameterCount, 0, kDisplayParameters);
    // Copies the whole array whatever parameterCount says, so entries beyond the count are not
    // meant as shown parameters.
    std::copy(s.values, s.values + kDisplayParameters, v.values);
    return v;
}

}  // namespace vornelio::editor
