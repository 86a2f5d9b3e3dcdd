// The plug-in's side of its user interface: it hears a UI open and close among the run's input events, and
// while one is open it sends the core's display snapshot on the notification port, one message per
// 1/30 s of audio, counted in frames, each within a fixed number of bytes (lv2display/DisplayProtocol.h).
// Silent with no UI open, after a deactivation (hosts may never deliver a UI's close) and in a new
// instance.
//
// Threads: init and stop are the instantiation class; takeMessages and send run in the audio thread's
// run, where they allocate nothing: the snapshot and what was sent of the overview live in this object.
#pragma once

#include <cstdint>
#include <memory>

#include "instrument/InstrumentCore.h"
#include "lv2/atom/atom.h"
#include "lv2/urid/urid.h"
#include "lv2display/DisplayWriter.h"

namespace vornelio {

class Lv2Display {
public:
    // Instantiation class. False without memory.
    bool init(const LV2_URID_Map& map, double sampleRate) noexcept;

    // Audio thread: an Open or Close object in the run's MIDI input opens or closes the core's display.
    void takeMessages(const LV2_Atom_Sequence* input, InstrumentCore& core) noexcept VORNELIO_NONBLOCKING;
    // Audio thread, after the block: appends one display message to the sequence in `notify`, which holds
    // `capacity` bytes of body, when one is due. `frames` is the run's length.
    void send(LV2_Atom_Sequence* notify, std::uint32_t capacity, std::uint32_t frames,
              InstrumentCore& core) noexcept VORNELIO_NONBLOCKING;
    // Instantiation class (deactivation): every UI counts as closed.
    void stop(InstrumentCore& core) noexcept;

    bool isOpen() const noexcept { return open_; }
    // The protocol's URIDs, for reading the UI's presses among the run's events.
    const lv2display::Urids& urids() const noexcept { return urids_; }

private:
    lv2display::Urids urids_;
    std::unique_ptr<lv2display::DisplayWriter> writer_;
    std::uint32_t period_ = 1470;
    // Frames of audio since the last message, as credit for the next: a message costs period_ frames.
    std::uint32_t credit_ = 0;
    // Whether a UI has said it is open. A second UI's close closes it for both; the other one says again
    // that it is open when it has heard nothing for a while.
    bool open_ = false;
};

}  // namespace vornelio
