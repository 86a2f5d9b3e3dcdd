// Performances played through the CLAP module: a block's cues as the host's event records, in either of
// the two forms a host may send key presses in.
#pragma once

#include "support/ClapHost.h"
#include "support/Performance.h"

namespace claptest {

enum class NoteForm { clapNotes, midi };

// The block's cues as the host's events. Key presses become note-ons of velocity 0.8 on channel 3, or MIDI
// note-ons on channel 10; releases the matching note-offs.
void appendClapEvents(const harness::Block& block, NoteForm form, EventList& events);

// An activated instance as a player. With `realtime`, each block that cannot allocate runs under the
// real-time check (see ClapInstance::play).
class ClapPlayer : public harness::Player {
public:
    ClapPlayer(ClapInstance& instance, NoteForm form, bool realtime = true)
        : instance_(instance), form_(form), realtime_(realtime) {}
    harness::Take play(const harness::Inputs& inputs, const harness::Block& block) override;

private:
    ClapInstance& instance_;
    NoteForm form_;
    bool realtime_;
};

}  // namespace claptest
