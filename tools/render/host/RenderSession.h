// One complete render: check the outputs against the inputs, open the input and the performance, load
// the chain of plug-ins and set it up as the settings say, run the blocks, and write the output file
// (and the picture, when asked) only once everything has succeeded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AudioFiles.h"
#include "KnownInstrument.h"
#include "TimedEvent.h"
#include "midifile/MidiFile.h"

namespace render {

struct ParameterSetting {
    std::string name;  // the plug-in's parameter name, or its index as a number
    float value = 0.0f;
};

struct PluginSettings {
    std::string path;  // a module's file, a CLAP id, an LV2 URI or bundle
    std::string id;    // which plug-in of a CLAP file or an LV2 bundle; empty: its first
    std::optional<int> program;
    std::vector<ParameterSetting> parameters;  // applied in order, after the program
};

struct RenderSettings {
    std::vector<PluginSettings> chain;   // at least one; the first receives the MIDI
    std::string inputPath;               // an audio file to stream; empty: none
    std::optional<AudioClip> inputClip;  // or a recording in memory (the demo's phrase)
    std::string inputLabel;              // where the input came from, for the summary
    std::string midiPath;                // a MIDI file, read at the input's rate; empty: none
    std::vector<TimedEvent> events;      // or events made by the tool (the demo's), sorted by frame
    std::string midiLabel;               // where the events came from; empty when there are none
    int sampleRate = 44'100;             // the rate without an input; an input brings its own
    int blockSize = 512;
    bool splitAtEvents = true;
    double tailSeconds = 4.0;             // rendered after the input and the performance end
    std::optional<double> lengthSeconds;  // the exact length instead
    std::optional<int> laps;              // instead of the tail: laps of the instrument's final loop
    std::optional<double> tempo;          // beats per minute when the MIDI file sets none
    std::optional<midifile::TimeSignature> timeSignature;  // the meter when the MIDI file sets none
    bool skipUnknownParameters = false;                    // set what the module has and pass over the rest
    std::string outputOption = "-o";                       // how the outputs were named, for messages
    std::string plotOption = "--plot";
    std::string outputPath;    // its extension picks the file type
    std::string sampleFormat;  // pcm16, pcm24, pcm32, float, double; empty: the type's natural one
    std::string outputs;   // the last plug-in's outputs to write: "1,2,5", "all", or empty for the first two
    std::string plotPath;  // empty: no picture
    bool progress = true;  // a progress bar on a terminal
    // The instrument the tool knows, for --laps and the marks' labels; null: none.
    const KnownInstrument* instrument = nullptr;
};

struct PluginReport {
    std::string path;
    std::string format;  // "VST 2", "CLAP", "LV2"
    std::string id;      // a VST 2 plug-in's four characters, a CLAP id, an LV2 URI
    std::string name;
    std::string vendor;
    std::optional<int> program;
};

struct ChannelReport {
    std::string name;   // "left", "right", or "out N" for plug-ins with more outputs
    float peak = 0.0f;  // of what was written
    double rms = 0.0;
    std::int64_t clipped = 0;   // samples beyond full scale that an integer format clipped
    float renderedPeak = 0.0f;  // before clipping
};

struct RenderReport {
    std::string outputPath;
    std::string formatDescription;
    std::string plotPath;
    int hiddenLabels = 0;  // event labels that the picture had no room for
    std::vector<PluginReport> plugins;
    std::string inputLabel;
    int inputChannels = 0;
    std::int64_t inputFrames = 0;
    std::string midiLabel;
    std::int64_t eventsDelivered = 0;
    std::int64_t eventsAfterEnd = 0;  // events that a --length cut off
    int skippedEvents = 0;
    std::int64_t blocks = 0;
    std::int64_t splitBlocks = 0;
    std::int64_t pieces = 0;  // processing calls of the plug-in that receives the MIDI
    int blockSize = 0;
    bool splitAtEvents = true;
    int sampleRate = 0;
    std::int64_t frames = 0;
    int pluginOutputs = 0;            // the last plug-in's outputs
    std::vector<int> writtenOutputs;  // which of them the file holds, counted from 0
    std::vector<ChannelReport> channels;
    double renderSeconds = 0.0;  // wall time of the block loop
    std::vector<std::string> warnings;
};

// Receives each warning as soon as it is known (the report gathers them too).
using WarningCallback = std::function<void(const std::string&)>;

// Throws RenderError for anything the user can fix; no output file exists afterwards in that case.
RenderReport runRender(const RenderSettings& settings, const std::atomic<bool>& stop,
                       const WarningCallback& warn);

}  // namespace render
