// One event of an audio block as every front-end hands it to the instrument core: a MIDI message as it
// came off the wire, a parameter change, or the host's tempo and meter (musical time only), each at its
// frame in the block.
#pragma once

#include <cstdint>

#include "loop/MusicalTime.h"

namespace vornelio {

struct InstrumentEvent {
    enum class Kind : std::uint8_t { midi, parameter, time };

    // Frames from the block's start. The sample-accurate block applies the event there; a frame beyond
    // the block counts as its end.
    std::uint32_t frame = 0;
    Kind kind = Kind::midi;
    // For a MIDI message: status byte (with its channel), data 1, data 2. Shorter messages leave the rest 0.
    std::uint8_t midi[3] = {};
    // For a parameter change: the parameter's index and its new value.
    std::int32_t index = 0;
    float value = 0.0f;
    // For the host's time: its tempo and meter from this frame on.
    HostTime time;
    // A MIDI message that a click in an editor made rather than the host's MIDI: it acts the same, and
    // the display tells it as the editor's. The editor's posted events count as such whatever this says.
    bool fromEditor = false;

    static constexpr InstrumentEvent midiAt(std::uint32_t frame, std::uint8_t status, std::uint8_t data1,
                                            std::uint8_t data2) noexcept {
        InstrumentEvent e;
        e.frame = frame;
        e.midi[0] = status;
        e.midi[1] = data1;
        e.midi[2] = data2;
        return e;
    }

    // The same message from an editor's click.
    static constexpr InstrumentEvent editorMidiAt(std::uint32_t frame, std::uint8_t status,
                                                  std::uint8_t data1, std::uint8_t data2) noexcept {
        InstrumentEvent e = midiAt(frame, status, data1, data2);
        e.fromEditor = true;
        return e;
    }

    static constexpr InstrumentEvent parameterAt(std::uint32_t frame, std::int32_t index,
                                                 float value) noexcept {
        InstrumentEvent e;
        e.frame = frame;
        e.kind = Kind::parameter;
        e.index = index;
        e.value = value;
        return e;
    }

    static constexpr InstrumentEvent timeAt(std::uint32_t frame, const HostTime& time) noexcept {
        InstrumentEvent e;
        e.frame = frame;
        e.kind = Kind::time;
        e.time = time;
        return e;
    }
};

}  // namespace vornelio
