// Performances played through the LV2 plug-in: parameter changes go to the control ports, which the
// plug-in reads once per run (so they belong at frame 0), and every other cue to the atom sequence as MIDI
// at its frame.
#pragma once

#include "support/Lv2Host.h"
#include "support/Performance.h"

namespace lv2test {

class Lv2Player : public harness::Player {
public:
    // In place, each input shares its buffer with the output of its number, as hosts may connect them.
    explicit Lv2Player(Instance& instance, bool inPlace = false) : instance_(instance), inPlace_(inPlace) {}
    // The outputs are filled with -9 first (the other drivers use -7), so that a sample the plug-in
    // leaves unwritten shows in any comparison.
    harness::Take play(const harness::Inputs& inputs, const harness::Block& block) override;

private:
    Instance& instance_;
    bool inPlace_;
};

}  // namespace lv2test
