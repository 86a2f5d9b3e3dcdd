// One plug-in of a render, whatever its format: what the render, --info and --list ask of it, and the
// block call. Each format's host (VST 2, CLAP, LV2) drives its plug-in through its own interface behind
// this one; the render loop, the chain and the summary know only this. A format is added by a class of
// this kind and a line in PluginLoader.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "TimedEvent.h"

namespace render {

enum class PluginFormat { vst2, clap, lv2 };

// "VST 2", "CLAP", "LV2".
const char* formatName(PluginFormat format);

class Plugin {
public:
    virtual ~Plugin() = default;

    virtual PluginFormat format() const = 0;
    // What the plug-in is known by in its format, for --laps and the marks: a VST 2 plug-in's effect name,
    // a CLAP plug-in's id, an LV2 plug-in's URI.
    virtual std::string identity() const = 0;
    // The id as --info shows it: VST 2's four characters, CLAP's id, LV2's URI.
    virtual std::string id() const = 0;
    virtual std::string version() const = 0;
    virtual std::string name() const = 0;
    virtual std::string vendor() const = 0;
    virtual bool isInstrument() const = 0;

    // Audio channels, over all of its ports.
    virtual int numInputs() const = 0;
    virtual int numOutputs() const = 0;
    virtual std::string outputName(int index) const = 0;

    virtual int numParams() const = 0;
    virtual std::string parameterName(int index) const = 0;
    virtual float parameterValue(int index) const = 0;  // 0..1 of its range
    virtual std::string parameterText(int index) const = 0;
    virtual std::string parameterLabel(int index) const = 0;
    virtual int numPrograms() const { return 0; }
    virtual std::string programName(int /*index*/) const { return {}; }

    // Before start(): the rate, the largest block, how many inputs carry audio, the program, the values.
    virtual void setup(double sampleRate, int maxBlockSize, int connectedInputs) = 0;
    virtual void setProgram(int /*program*/) {}
    virtual void setParameter(int index, float value) = 0;  // 0..1 of its range

    // Switches processing on and off; the destructor switches it off when it is on.
    virtual void start() = 0;
    virtual void stop() = 0;

    // Whether the plug-in has an input for MIDI (a VST 2 plug-in is sent it whatever it says).
    virtual bool takesMidi() const { return true; }

    // Whether the plug-in takes the events of a block at their frames in the block's one call (CLAP,
    // LV2). A VST 2 plug-in may apply them at once, so the render splits its blocks at their frames.
    virtual bool sampleAccurate() const = 0;

    // One call: `frames` frames of audio starting at frame `position` of the render, with the events
    // from `first` up to `last`, each at its frame minus `position`. `inputs` holds at least
    // max(numInputs(), 2) channels, `outputs` at least max(numOutputs(), 2); the outputs are overwritten.
    virtual void process(float** inputs, float** outputs, int frames, std::int64_t position,
                         const TimedEvent* first, const TimedEvent* last) = 0;
};

}  // namespace render
