// Performances played through the VST 3 bundle: a block's cues as the host's events and parameter
// queues. Key presses and MIDI notes become note events, the pedal and controller 127 points in the
// queues of the parameters the controller maps them to (on the cue's MIDI channel), parameter changes
// points in their own queues.
#pragma once

#include "support/Performance.h"
#include "support/Vst3Host.h"

namespace vst3test {

// The block's cues as the host's data; presses and releases on MIDI channel `noteChannel`.
void appendVst3Data(const Vst3Instance& instance, const harness::Block& block, EventList& events,
                    ParameterChanges& changes, std::int16_t noteChannel = 3);

// The block with its cues in the order the plug-in takes them: by frame, and at one frame the queue
// points first, queue by queue in the order of their first cue in the block, then the notes. A
// reference played from it hears what the plug-in must.
harness::Block inPluginOrder(harness::Block block);
harness::Performance inPluginOrder(harness::Performance performance);

// A started instance as a player. With `realtime`, each block that cannot allocate runs under the
// real-time check (see Vst3Instance::play).
class Vst3Player : public harness::Player {
public:
    explicit Vst3Player(Vst3Instance& instance, bool realtime = true)
        : instance_(instance), realtime_(realtime) {}
    harness::Take play(const harness::Inputs& inputs, const harness::Block& block) override;

private:
    Vst3Instance& instance_;
    bool realtime_;
};

}  // namespace vst3test
