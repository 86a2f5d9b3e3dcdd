// The marks that the waveform picture draws for a performance: which events get one and what it says.
// For an instrument the tool knows the marks say what its events do; for any other plug-in they name
// the MIDI messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KnownInstrument.h"
#include "TimedEvent.h"

namespace render {

enum class MarkKind { Key, Controller, Other };

struct EventMark {
    std::int64_t frame = 0;
    std::string label;
    MarkKind kind = MarkKind::Other;
};

// Note-ons, controllers, program changes and pitch bends get a mark; note-offs and note-ons of velocity 0
// do not, since they only end what a mark already shows. `instrument` names the events it knows; null
// for a plug-in the tool does not know.
std::vector<EventMark> markEvents(const std::vector<TimedEvent>& events, const KnownInstrument* instrument);

}  // namespace render
