// The host's event records as the core's events. Audio thread; allocates nothing.
#pragma once

#include "clap/ClapAbi.h"
#include "instrument/EventSource.h"
#include "instrument/InstrumentEvent.h"

namespace vornelio {

// Turns one host event into the core's event at the same frame and answers true, or answers false for an
// event that means nothing to the instrument:
// - a note-on of key 0 to 127 with a velocity above 0 becomes a MIDI note-on of that key, the velocity
//   scaled to 1..127 (never 0, which would not count as a press);
// - a MIDI event passes its three bytes as they are;
// - a parameter value event of one of the six parameters becomes a change to its value, held to its
//   declared range (a value that is not a number is dropped);
// - a transport event with a tempo becomes the host's tempo and meter from its frame on.
// Note-offs, chokes, expressions, modulation, gestures, transport without a tempo, system exclusive and
// MIDI 2 events, events of another space and records too short for their type give false.
bool translateEvent(const clap::clap_event_header_t* header, InstrumentEvent& event) noexcept;

// The tempo and meter of a transport record (quarter notes a minute; 4/4 where it has no time signature);
// false where it has no tempo or facts no bar can be made of.
bool transportTime(const clap::clap_event_transport_t& transport, HostTime& time) noexcept;

// The events of a host's input list that mean something to the instrument, in the list's order; with
// `parametersOnly`, only its parameter changes (a flush has no audio for anything else to act on). A
// null list, or one without its functions, has none.
class ClapEventSource final : public EventSource {
public:
    ClapEventSource(const clap::clap_input_events_t* list, bool parametersOnly) noexcept;
    bool next(InstrumentEvent& event) noexcept VORNELIO_NONBLOCKING override;

private:
    const clap::clap_input_events_t* list_;
    std::uint32_t size_ = 0;
    std::uint32_t next_ = 0;
    bool parametersOnly_;
};

}  // namespace vornelio
