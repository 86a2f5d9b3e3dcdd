// What an editor shows of the instrument, as the audio thread publishes it while a display is open (see
// InstrumentCore::openDisplay): plain data, copied out whole, so that the editor never touches the loop's
// own memory, which the audio thread may replace or free at any block.
#pragma once

#include <cstdint>

#include "instrument/ActionText.h"

namespace vornelio {

// Columns of the waveform overview, across the loop's whole length.
inline constexpr std::int32_t kOverviewColumns = 480;
// Room for parameter values; the instrument uses the first parameterCount.
inline constexpr std::int32_t kDisplayParameters = 8;
// Characters of the last action's text, with its terminator.
inline constexpr std::int32_t kActionTextSize = 96;

// The last message that was an action: a key (note-on with a velocity), the pedal or controller 127,
// from the host's events or the editor's.
struct DisplayAction {
    enum class Source : std::uint8_t { host, editor };
    // Changes with every action; 0 while none has come since the display opened.
    std::uint32_t sequence = 0;
    Source source = Source::host;
    MidiMessage message;
    LoopSummary before, after;
    // Filled by the reading side (readDisplay): what the rules made of it, and its line.
    ActionOutcome outcome = ActionOutcome::none;
    char text[kActionTextSize] = {};
};

// The overview of one channel: the smallest and largest element of each column.
struct OverviewChannel {
    float min[kOverviewColumns] = {};
    float max[kOverviewColumns] = {};
};

struct DisplaySnapshot {
    // Changes with every snapshot published.
    std::uint64_t serial = 0;
    double sampleRate = 44100.0;  // the host's: the loop's seconds as it sounds
    // Lengths and positions count loop elements, as the engine does: one per channel per frame.
    std::int32_t loopLength = 0;
    std::int32_t loopFrames = 0;  // loopLength / channels
    std::int32_t playPos = 0;
    std::int32_t markPos = 0;
    std::int32_t channels = 1;
    bool reverse = false;
    bool octaveDown = false;
    bool recording = false;   // the pedal is down
    float recordGain = 0.0f;  // the input's gain into the loop, 0 to 1: it ramps up and fades out
    std::int32_t parameterCount = 0;
    float values[kDisplayParameters] = {};
    DisplayAction action;

    // Column c covers the elements from c * loopLength / kOverviewColumns up to the next column's first;
    // in stereo the even elements are channel 0, the odd ones channel 1 (channel 1 of a mono loop repeats
    // channel 0). A column is current when its minimum and maximum describe the loop as it is; after a
    // rewrite the audio thread rebuilds the columns a few at a time, and until then they are not.
    // `loopGeneration` changes with every rewrite (and with every new geometry).
    std::uint32_t loopGeneration = 0;
    std::int32_t currentColumns = 0;
    bool columnCurrent[kOverviewColumns] = {};
    OverviewChannel overview[2];

    // Whether the loop plays at its fade: the pedal is up and the input fades out still.
    bool fading() const noexcept { return !recording && recordGain > 0.0f; }
    // The column an element position lies in.
    std::int32_t columnOf(std::int32_t position) const noexcept {
        if (loopLength <= 0) {
            return 0;
        }
        const std::int64_t column = std::int64_t{position} * kOverviewColumns / loopLength;
        return column < 0                   ? 0
               : column >= kOverviewColumns ? kOverviewColumns - 1
                                            : static_cast<std::int32_t>(column);
    }
    // Elements as the seconds they last at the host's rate.
    double seconds(std::int64_t elements) const noexcept {
        return sampleRate > 0.0 ? static_cast<double>(elements) / (channels == 2 ? 2 : 1) / sampleRate : 0.0;
    }
};

}  // namespace vornelio
