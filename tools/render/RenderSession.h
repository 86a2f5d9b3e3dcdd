// One complete render: load the module, set the instance up as the settings say, run the blocks, and
// write the output file (and the picture, when asked) only once everything has succeeded.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "AudioFiles.h"
#include "TimedEvent.h"

namespace render {

struct ParameterSetting {
    std::string name;  // the plug-in's parameter name, or its index as a number
    float value = 0.0f;
};

struct RenderSettings {
    std::string pluginPath;
    std::optional<AudioClip> input;  // none: the plug-in hears silence
    std::string inputLabel;          // where the input came from, for the summary
    std::vector<TimedEvent> events;  // sorted by frame
    int skippedEvents = 0;
    std::string midiLabel;        // where the events came from; empty when there are none
    double sampleRate = 44100.0;  // the rate without an input; an input brings its own
    int blockSize = 512;
    double tailSeconds = 4.0;             // rendered after the input and the last event
    std::optional<double> lengthSeconds;  // when set, the exact length instead
    std::optional<int> program;
    std::vector<ParameterSetting> parameters;  // applied in order, after the program
    bool skipUnknownParameters = false;        // set what the module has and pass over the rest
    std::string outputPath;
    OutputFormat outputFormat;
    std::string plotPath;  // empty: no picture
};

struct ChannelLevel {
    float peak = 0.0f;
    double rms = 0.0;
};

struct RenderReport {
    std::string outputPath;
    std::string formatDescription;
    std::string plotPath;
    std::string pluginPath;
    std::string effectName;
    std::optional<int> program;
    std::string inputLabel;
    int inputChannels = 0;
    std::int64_t inputFrames = 0;
    std::string midiLabel;
    std::int64_t eventsDelivered = 0;
    std::int64_t eventsAfterEnd = 0;  // events that a --length cut off
    int skippedEvents = 0;
    std::int64_t blocks = 0;
    int blockSize = 0;
    double sampleRate = 0.0;
    std::int64_t frames = 0;
    ChannelLevel left;
    ChannelLevel right;
    double renderSeconds = 0.0;  // wall time of the block loop
};

// Throws RenderError for anything the user can fix; no output file exists afterwards in that case.
RenderReport runRender(const RenderSettings& settings, const std::atomic<bool>& stop);

void printSummary(std::ostream& out, const RenderReport& report);

// Lists what the module declares: name, channels, programs and parameters with their current values.
void printModuleInfo(std::ostream& out, const std::string& pluginPath);

}  // namespace render
