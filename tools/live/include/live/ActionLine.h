// The line that names what the performer's last key or message did to the loop: "mark at 1.23 s",
// "octave down: 7.35 s", "repeat ignored: the loop would pass 7.35 s". The instrument core tells it
// (instrument/ActionText.h) for the terminal, the editor and the LV2 UI alike; these are its names here.
#pragma once

#include <string>

#include "instrument/ActionText.h"

namespace live {

// The loop as the last block left it, as the control thread sees it; lengths and positions count loop
// elements.
using LoopView = vornelio::LoopSummary;
// A MIDI message as the instrument took it, with channel bits.
using Message = vornelio::MidiMessage;

// What `message` did, told from the loop just before it and just after the block that took it, in
// seconds as the loop sounds at `sampleRate` (the server's). Control thread.
inline std::string describeAction(const Message& message, const LoopView& before, const LoopView& after,
                                  double sampleRate) {
    return vornelio::describeAction(message, before, after, sampleRate);
}

}  // namespace live
