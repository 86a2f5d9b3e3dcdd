// The built-in demo: a short phrase synthesized here and a performance that shows the instrument's
// character in well under a minute: the pedal held for one lap, then reverse, the mark, the octave
// stretch, repeat with an overdub, mirror, fold and mix with reverse.
#pragma once

#include <vector>

#include <string>

#include "AudioFiles.h"
#include "CommandLine.h"
#include "RenderSession.h"
#include "TimedEvent.h"

namespace render {

struct DemoPerformance {
    AudioClip input;
    std::vector<TimedEvent> events;            // sorted by frame
    std::vector<ParameterSetting> parameters;  // Dry Mix up, so the phrase is heard while it is recorded
    double seconds = 0.0;                      // the length of the render
};

DemoPerformance makeDemo(int sampleRate);

// The settings of a render of the demo, into line.demoFolder (made if missing) or the folder that was
// given as the input. Throws UsageError for options that the demo makes itself.
RenderSettings demoSettings(CommandLine& line, const CLI::App& app, std::string& createdFolder);

}  // namespace render
