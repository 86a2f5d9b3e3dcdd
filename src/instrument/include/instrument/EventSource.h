// Where the instrument core takes a block's events from. A front-end wraps its host's event list (a CLAP
// input list, an LV2 atom sequence, a JACK MIDI buffer) in a source that hands out one event at a time in
// the host's order, translated into the core's form; the core pulls them while it plays the block and
// splits the block at their frames. So no front-end copies events into an array of its own, and a block
// may carry any number of them.
#pragma once

#include <cstddef>
#include <span>

#include "instrument/InstrumentEvent.h"
#include "loop/Realtime.h"

namespace vornelio {

class EventSource {
public:
    // Writes the next event into `event` and answers true, or answers false when the block has no more.
    // The frame is the host's; the core takes care of one that goes back or lies beyond the block. Runs
    // on the audio thread: allocates nothing and never blocks.
    virtual bool next(InstrumentEvent& event) noexcept VORNELIO_NONBLOCKING = 0;

protected:
    EventSource() = default;
    EventSource(const EventSource&) = default;
    EventSource& operator=(const EventSource&) = default;
    ~EventSource() = default;
};

// The events of an array, in its order.
class SpanEventSource final : public EventSource {
public:
    explicit SpanEventSource(std::span<const InstrumentEvent> events) noexcept : events_(events) {}
    bool next(InstrumentEvent& event) noexcept VORNELIO_NONBLOCKING override {
        if (next_ == events_.size()) {
            return false;
        }
        event = events_[next_++];
        return true;
    }

private:
    std::span<const InstrumentEvent> events_;
    std::size_t next_ = 0;
};

}  // namespace vornelio
