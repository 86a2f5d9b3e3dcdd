/*
 * Turns a block's cues into CLAP event records, in cue order, and plays them on the instance as
 * one block.
 */
#include "support/ClapPlayer.h"

namespace claptest {

using harness::Cue;

void appendClapEvents(const harness::Block& block, NoteForm form, EventList& events) {
    for (const Cue& cue : block.cues) {
        switch (cue.kind) {
            case Cue::press:
            case Cue::release:
                if (form == NoteForm::clapNotes) {
                    events.note(
                        cue.frame, cue.key, cue.kind == Cue::press ? 0.8 : 0.0, 3,
                        cue.kind == Cue::press ? clap::CLAP_EVENT_NOTE_ON : clap::CLAP_EVENT_NOTE_OFF);
                } else {
                    // The status byte's low nibble 9 is MIDI channel 10 counted from 1; the
                    // release carries the 100 too, as its release velocity.
                    events.midi(cue.frame, cue.kind == Cue::press ? 0x99 : 0x89, cue.key, 100);
                }
                break;
            case Cue::midi: events.midi(cue.frame, cue.status, cue.data1, cue.data2); break;
            case Cue::param: events.param(cue.frame, cue.id, cue.value); break;
        }
    }
}

harness::Take ClapPlayer::play(const harness::Inputs& inputs, const harness::Block& block) {
    EventList events;
    appendClapEvents(block, form_, events);
    // The checked run stops at any allocation, so a block that may allocate goes unchecked even
    // when realtime_ is set.
    return instance_.play(inputs, block.frames, events, realtime_ && !block.mayAllocate());
}

}  // namespace claptest
