// What the editor shows, worked out from a display snapshot with the instrument's rules, so that the
// painting code holds none: positions as columns, the recording state with its gain, the texts.
#pragma once

#include <cstdint>
#include <string>

#include "instrument/DisplaySnapshot.h"

namespace vornelio::editor {

enum class RecordState : std::uint8_t {
    playing,    // the loop plays unchanged
    recording,  // the pedal is down (the gain may still ramp up)
    fading,     // the pedal is up and the input fades out of the loop
};

struct ViewModel {
    bool valid = false;  // false before the first snapshot
    std::int32_t channels = 1;
    std::int32_t playColumn = 0;  // the column of the play position, 0 to kOverviewColumns - 1
    std::int32_t markColumn = 0;
    double playFraction = 0.0;  // the play position as a fraction of the loop, 0 to 1
    double markFraction = 0.0;
    bool reverse = false;
    bool octaveDown = false;
    RecordState record = RecordState::playing;
    float recordGain = 0.0f;
    double lengthSeconds = 0.0;  // as the loop sounds at the host's rate
    double positionSeconds = 0.0;
    std::string lengthText;    // "3.67 s"
    std::string positionText;  // "1.23 s"
    std::string channelsText;  // "Mono" or "Stereo"
    std::uint32_t actionSequence = 0;
    ActionOutcome actionOutcome = ActionOutcome::none;
    std::string actionText;
    std::int32_t parameterCount = 0;
    float values[kDisplayParameters] = {};
};

ViewModel makeViewModel(const DisplaySnapshot& snapshot);

// "1.23 s"; minutes as "6:05.5" past 60 s.
std::string secondsText(double seconds);

}  // namespace vornelio::editor
