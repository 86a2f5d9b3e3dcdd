// The host's event records as the core's events. Audio thread; allocates nothing.
#pragma once

#include "clap/ClapAbi.h"
#include "instrument/InstrumentEvent.h"

namespace vornelio {

// Turns one host event into the core's event at the same frame and answers true, or answers false for an
// event that means nothing to the instrument:
// - a note-on of key 0 to 127 with a velocity above 0 becomes a MIDI note-on of that key, the velocity
//   scaled to 1..127 (never 0, which would not count as a press);
// - a MIDI event passes its three bytes as they are;
// - a parameter value event of one of the three parameters becomes a change to its value, held to the
//   declared range 0 to 1 (a value that is not a number is dropped).
// Note-offs, chokes, expressions, modulation, gestures, transport, system exclusive and MIDI 2 events,
// events of another space and records too short for their type give false.
bool translateEvent(const clap::clap_event_header_t* header, InstrumentEvent& event) noexcept;

}  // namespace vornelio
