/*
 * Turns a performance's events into labelled marks in one pass, keeping their order. The status
 * picks the kind of mark; for notes and controllers a known instrument is asked for the wording
 * first, and a generic MIDI label steps in when it has none.
 */
#include "EventLabels.h"

namespace render {

namespace {

constexpr unsigned char kNoteOn = 0x90;
constexpr unsigned char kControlChange = 0xB0;
constexpr unsigned char kProgramChange = 0xC0;
constexpr unsigned char kPitchBend = 0xE0;

}  // namespace

std::vector<EventMark> markEvents(const std::vector<TimedEvent>& events, const KnownInstrument* instrument) {
    std::vector<EventMark> marks;
    for (const TimedEvent& event : events) {
        // Bytes that a short event lacks count as 0, so a note-on without a velocity gets no mark.
        const int data1 = event.size > 1 ? event.bytes[1] : 0;
        const int data2 = event.size > 2 ? event.bytes[2] : 0;
        EventMark mark{event.frame, {}, MarkKind::Other};
        switch (event.status()) {
            case kNoteOn:
                if (data2 == 0) {
                    // Continues the loop, not the switch, so push_back is skipped.
                    continue;
                }
                mark.kind = MarkKind::Key;
                mark.label = instrument != nullptr ? instrument->eventLabel(event) : std::string();
                if (mark.label.empty()) {
                    mark.label = "note " + std::to_string(data1);
                }
                break;
            case kControlChange:
                mark.kind = MarkKind::Controller;
                mark.label = instrument != nullptr ? instrument->eventLabel(event) : std::string();
                if (mark.label.empty()) {
                    // Controller 64 at value 127 reads "cc64=127".
                    mark.label = "cc" + std::to_string(data1) + "=" + std::to_string(data2);
                }
                break;
            case kProgramChange: mark.label = "program " + std::to_string(data1); break;
            case kPitchBend: mark.label = "bend"; break;
            default: continue;
        }
        marks.push_back(std::move(mark));
    }
    return marks;
}

}  // namespace render
