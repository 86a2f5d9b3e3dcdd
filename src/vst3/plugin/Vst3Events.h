// A block's host data as the core's events: the note-ons of the event list and every point of the
// parameter queues, merged in the order of their sample offsets. Audio thread; allocates nothing.
#pragma once

#include <cstdint>

#include "instrument/EventSource.h"
#include "vst3/Vst3Interfaces.h"

namespace vornelio::vst3plugin {

// Turns one host event into the core's event at its offset and answers true, or answers false for one
// that means nothing to the instrument: only a note-on of pitch 0 to 127 with a velocity above 0 counts
// (a note-on of velocity 0 is a note-off), on any channel, its velocity scaled to 1..127.
bool translateNote(const vst3::Event& event, InstrumentEvent& out) noexcept;

// Turns one queue point into the core's event: a parameter of the core's list into a change of its plain
// value (held to 0 to 1, a setting's step as VST 3 maps it; a value that is not a number is dropped), a
// controller parameter into the MIDI controller message it stands for, on its channel. Each point counts,
// even one that repeats the value before it.
bool translatePoint(vst3::ParamID id, std::int32_t offset, double value, InstrumentEvent& out) noexcept;

// The events of a block in offset order. At one offset the queues' points come first, queue by queue in
// the host's order, then the notes, in the list's order. Queues of ids the plug-in does not have are
// passed over; a host that sends more queues than kMaxQueues in one block has the rest passed over too
// (the plug-in has 38 parameters, and a host sends one queue per parameter).
class Vst3EventSource final : public EventSource {
public:
    static constexpr std::int32_t kMaxQueues = 64;

    Vst3EventSource(vst3::IEventList* events, vst3::IParameterChanges* changes) noexcept VORNELIO_NONBLOCKING;
    bool next(InstrumentEvent& event) noexcept VORNELIO_NONBLOCKING override;

private:
    struct Queue {
        vst3::IParamValueQueue* queue;
        vst3::ParamID id;
        std::int32_t points;
        std::int32_t next;
        std::int32_t offset;  // of point `next`
        double value;
    };
    // Reads point `next` of a queue; false once the queue has none left.
    static bool load(Queue& queue) noexcept VORNELIO_NONBLOCKING;
    // Finds the next note-on of the list that the instrument takes.
    void loadNote() noexcept VORNELIO_NONBLOCKING;

    Queue queues_[kMaxQueues];
    std::int32_t queueCount_ = 0;
    vst3::IEventList* events_;
    std::int32_t eventCount_ = 0;
    std::int32_t nextEvent_ = 0;
    bool haveNote_ = false;
    InstrumentEvent note_;
};

}  // namespace vornelio::vst3plugin
