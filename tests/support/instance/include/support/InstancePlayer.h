// An instance driven through its record as a player of performances, with the VST 2 timing: a block's
// parameter changes go through setParameter and its MIDI cues through one effProcessEvents before the
// block, whatever their frames.
#pragma once

#include "support/Instance.h"
#include "support/Performance.h"

namespace harness {

class InstancePlayer : public Player {
public:
    explicit InstancePlayer(Instance& instance) : instance_(instance) {}
    // Two inputs play on both of the instance's inputs, one on its first alone (see Instance::play).
    Take play(const Inputs& inputs, const Block& block) override;

private:
    Instance& instance_;
};

}  // namespace harness
