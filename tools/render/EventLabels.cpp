/*
 * Turns a performance's MIDI events into short labelled marks. Each event is sorted by its status;
 * those without a mark are skipped, and the rest keep their order and frame. With instrument names
 * switched on, a key or controller is looked up by name first, and an empty answer falls back to
 * the plain MIDI wording.
 */
#include "EventLabels.h"

namespace render {

namespace {

// Status values with the channel bits at zero, the form in which event.status() has to match them.
constexpr unsigned char kNoteOn = 0x90;
constexpr unsigned char kControlChange = 0xB0;
constexpr unsigned char kProgramChange = 0xC0;
constexpr unsigned char kPitchBend = 0xE0;

// The instrument's key map and its two controllers, as a performer knows them.
std::string instrumentKeyName(int key) {
    switch (key) {
        case 36: return "clear";
        case 48: return "reverse";
        case 55: return "octave";
        case 72: return "jump";
        case 75: return "mark";
        case 82: return "fold";
        case 84: return "repeat";
        case 87: return "mirror";
        case 91: return "mix rev";
        default: return {};
    }
}

std::string instrumentControllerName(int controller, int value) {
    if (controller == 64) {
        return value > 64 ? "pedal down" : "pedal up";
    }
    if (controller == 127) {
        // Zero stands for 4 seconds and values above 8 are held at 8: 0 gives 4, 5 gives 5 and 100
        // gives 8.
        const int seconds = value == 0 ? 4 : (value > 8 ? 8 : value);
        return "new loop " + std::to_string(seconds) + " s";
    }
    return {};
}

}  // namespace

bool isVornelioInstrument(const std::string& effectName) { return effectName == "VornelioVSTi"; }

std::vector<EventMark> markEvents(const std::vector<TimedEvent>& events, bool instrumentNames) {
    std::vector<EventMark> marks;
    for (const TimedEvent& event : events) {
        // Bytes beyond the event's size are read as 0, so a note-on without a velocity byte is
        // skipped like one of velocity 0.
        const int data1 = event.size > 1 ? event.bytes[1] : 0;
        const int data2 = event.size > 2 ? event.bytes[2] : 0;
        EventMark mark{event.frame, {}, MarkKind::Other};
        switch (event.status()) {
            case kNoteOn:
                if (data2 == 0) {
                    // Inside the switch, continue goes on to the next event and so passes over the
                    // push_back below.
                    continue;
                }
                mark.kind = MarkKind::Key;
                mark.label = instrumentNames ? instrumentKeyName(data1) : std::string();
                // Without a name the numbers are shown: key 60 becomes "note 60", and controller 7
                // at value 100 becomes "cc7=100".
                if (mark.label.empty()) {
                    mark.label = "note " + std::to_string(data1);
                }
                break;
            case kControlChange:
                mark.kind = MarkKind::Controller;
                mark.label = instrumentNames ? instrumentControllerName(data1, data2) : std::string();
                if (mark.label.empty()) {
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
