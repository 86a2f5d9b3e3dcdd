// Reading a Standard MIDI File (type 0 or 1) into the channel messages of a performance, each placed at
// the frame where its time falls at the render's sample rate, with the tempo map of all tracks honoured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TimedEvent.h"
#include "midifile/TempoMap.h"

namespace render {

struct MidiPerformance {
    std::vector<TimedEvent> events;  // in time order; events at the same time keep the file's order
    int skipped = 0;            // system-exclusive and system messages, which a VST 2 MIDI event cannot carry
    std::int64_t endFrame = 0;  // where the last track's End of Track falls
    std::vector<std::string> warnings;  // what the file does against the rules, and how it was read
    midifile::TempoMap tempoMap{960, {}};
    midifile::BarMap bars{960, {}};
    bool hasTempo = false;          // the file sets its tempo
    bool hasTimeSignature = false;  // the file sets its meter
};

// Throws RenderError when the file is missing or unreadable, is not a Standard MIDI File, is damaged or
// cut off, or is of a kind that is not played (type 2, SMPTE time). `microsecondsPerQuarter` is the
// tempo of a file that sets none.
MidiPerformance readMidiFile(const std::string& path, std::uint32_t sampleRate,
                             std::uint32_t microsecondsPerQuarter = 500'000);

}  // namespace render
