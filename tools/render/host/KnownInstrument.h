// What the host knows of one plug-in beyond what its format tells it: what the events of its performance are
// called, and how long its loop is when the performance ends. The host itself knows no plug-in; the tool
// hands the render the one it knows (this instrument's, in ../vornelio), and a render of any other
// plug-in uses none of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Plugin.h"
#include "TimedEvent.h"

namespace render {

// What the render knows when it asks for the loop's length: the performance, and the first plug-in of
// the chain, set up with its program and values, which receives it.
struct LapQuestion {
    const std::vector<TimedEvent>& events;
    const Plugin& plugin;
    int sampleRate = 44100;
    // An event from frame `audioFrom` on reaches the plug-in after audio of `inputChannels` channels has
    // played, an earlier one before any.
    int inputChannels = 1;
    std::int64_t audioFrom = 1;
};

class KnownInstrument {
public:
    virtual ~KnownInstrument() = default;

    // The name the instrument gives itself, for messages.
    virtual const std::string& name() const = 0;
    // Whether the plug-in known as `identity` (a VST 2 effect name, a CLAP id or an LV2 URI) is this
    // instrument.
    virtual bool recognises(const std::string& identity) const = 0;

    // The label of an event's mark in the picture, or an empty text where the MIDI message's own label
    // ("note 60", "cc1=64") says more.
    virtual std::string eventLabel(const TimedEvent& event) const = 0;

    // The frames of one lap of the loop as the events leave it, at the tempo and meter the host tells
    // (HostCallback.h's timeline). Throws RenderError where the events leave no length the tool can know.
    virtual std::int64_t lapFrames(const LapQuestion& question) const = 0;
};

}  // namespace render
