// The instrument core as a player of performances: each block's cues become the core's events, taken
// either at their frames (the sample-accurate block of the CLAP, LV2 and live front-ends) or all before the
// block (the VST 2 timing). The test makes and sets up the core; every call runs on the test's thread.
#pragma once

#include <vector>

#include "instrument/InstrumentCore.h"
#include "support/Performance.h"

namespace harness {

// A cue as the core's event: a press is a MIDI note-on of velocity 100, a release its note-off.
vornelio::InstrumentEvent coreEvent(const Cue& cue);
std::vector<vornelio::InstrumentEvent> coreEvents(const Block& block);

class CorePlayer : public Player {
public:
    enum class Timing { sampleAccurate, blockStart };
    explicit CorePlayer(vornelio::InstrumentCore& core, Timing timing = Timing::sampleAccurate)
        : core_(core), timing_(timing) {}

    // Two inputs play in stereo, one in mono. The outputs are filled with -7 first, so that a sample the
    // core leaves unwritten shows; without outputs (setOutputs(false)) the core gets none and the take
    // keeps the -7.
    Take play(const Inputs& inputs, const Block& block) override;
    void setOutputs(bool withOutputs) { withOutputs_ = withOutputs; }

    vornelio::InstrumentCore& core() const { return core_; }

private:
    vornelio::InstrumentCore& core_;
    Timing timing_;
    bool withOutputs_ = true;
};

}  // namespace harness
