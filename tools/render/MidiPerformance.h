// Reading a Standard MIDI File (type 0 or 1) into the channel messages of a performance, each placed at
// the frame where its time falls at the render's sample rate, with the file's tempo map honoured.
#pragma once

#include <string>
#include <vector>

#include "TimedEvent.h"

namespace render {

struct MidiPerformance {
    std::vector<TimedEvent> events;  // in time order; events at the same time keep the file's order
    int skipped = 0;  // system-exclusive and system messages, which a VST 2 MIDI event cannot carry
};

// Throws RenderError when the file is missing or unreadable, is not a Standard MIDI File, or is of
// type 2.
MidiPerformance readMidiFile(const std::string& path, double sampleRate);

}  // namespace render
