// The marks that the waveform picture draws for a performance: which events get one and what it says.
// For the Vornelio instrument the marks name the loop actions; for any other plug-in they name the MIDI
// messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TimedEvent.h"

namespace render {

enum class MarkKind { Key, Controller, Other };

struct EventMark {
    std::int64_t frame = 0;
    std::string label;
    MarkKind kind = MarkKind::Other;
};

// Note-ons, controllers, program changes and pitch bends get a mark; note-offs and note-ons of velocity 0
// do not, since they only end what a mark already shows.
std::vector<EventMark> markEvents(const std::vector<TimedEvent>& events, bool instrumentNames);

// True for the module whose marks name the loop actions.
bool isVornelioInstrument(const std::string& effectName);

}  // namespace render
