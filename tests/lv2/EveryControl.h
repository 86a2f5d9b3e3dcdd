// The LV2 tests' performance: every key, both controllers and all three parameters on short loops, each
// event at frame 0 of its block, where the VST 2 timing and the sample-accurate one agree.
#pragma once

#include "instrument/InstrumentCore.h"
#include "support/Performance.h"

namespace lv2test {

inline harness::Performance everyControl() {
    using namespace harness;
    using vornelio::kDryMix;
    using vornelio::kFeedback;
    using vornelio::kLoopMix;
    // It starts with a block without events: before any block has run, the VST 2 timing sizes a new
    // loop for one channel whatever input the host connected.
    return {
        {4096, {}},
        {1000, {newLoop(0, 1), pedal(0, true)}},
        {16384, {}},
        {777, {pedal(0, false), param(0, kDryMix, 0.5f)}},
        {4096, {press(0, 84)}},
        {2500, {press(0, 48), press(0, 75)}},
        {3, {press(0, 55)}},
        {4096, {pedal(0, true), param(0, kFeedback, 0.75f)}},
        {16384, {press(0, 87), pedal(0, false)}},
        {1000, {press(0, 72), press(0, 82)}},
        {4096, {press(0, 91)}},
        {2500, {press(0, 55), midi(0, 0x93, 48, 1)}},
        {777, {press(0, 36), param(0, kLoopMix, 0.5f)}},
        {4096, {midi(0, 0xB5, 127, 2), pedal(0, true)}},
        {16384, {midi(0, 0x80, 48, 0), press(0, 49), midi(0, 0x90, 48, 0)}},
        {4096, {pedal(0, false), press(0, 75)}},
        {8192, {press(0, 72)}},
        {16384, {}},
    };
}

}  // namespace lv2test
