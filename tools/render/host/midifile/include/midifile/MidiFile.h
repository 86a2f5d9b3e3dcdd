// Reading a Standard MIDI File: its header, the events of every track with their times in ticks, and
// the tempo and time-signature changes. The reader follows the rules of the format (SMF 1.0): chunk
// lengths are honoured, so a longer header and chunks of unknown types are passed over; running status;
// meta and system-exclusive events, which cancel running status; system-exclusive messages sent in
// packets (F0, then F7 continuations) and F7 escapes. Types 0 and 1 timed in ticks per quarter note are
// read; type 2 and SMPTE time are reported as unsupported.
//
// The reader only reads: whatever the bytes, it returns a sequence or throws ReadError, and it never
// trusts a length further than the bytes it was given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace midifile {

class ReadError : public std::runtime_error {
public:
    enum class Kind {
        NotMidi,      // no MThd header: some other kind of file
        Unsupported,  // a Standard MIDI File of a kind that is not played (type 2, SMPTE time)
        Damaged,      // cut off, or bytes that break the rules beyond what a reader can make sense of
    };

    ReadError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A channel voice or mode message (status 0x80 to 0xEF) with its data bytes.
struct ChannelMessage {
    std::uint64_t tick = 0;
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t size = 0;    // 2 (program change, channel pressure) or 3
    std::uint16_t track = 0;  // counted from 0 in the order of the file
};

struct TempoChange {
    std::uint64_t tick = 0;
    std::uint32_t microsecondsPerQuarter = 500'000;
};

struct TimeSignature {
    std::uint64_t tick = 0;
    int numerator = 4;
    int denominator = 4;  // a power of two
};

struct Sequence {
    int type = 0;  // 0 or 1
    int ticksPerQuarter = 0;
    int tracks = 0;
    std::vector<ChannelMessage> messages;   // in time order; at one tick, by track and then as in the file
    std::vector<TempoChange> tempoChanges;  // of every track, in time order
    std::vector<TimeSignature> timeSignatures;  // of every track, in time order
    // The latest End of Track of all tracks; a track without one ends with its last event.
    std::uint64_t endTick = 0;
    // Messages that a list of channel messages cannot carry: system-exclusive messages (however many
    // packets each took) and F7 escapes of anything but one whole channel message.
    int systemExclusive = 0;
    // Deviations from the rules that were read in the way the file most likely means, one line each.
    std::vector<std::string> warnings;
};

// Throws ReadError with a message that names the track and the byte offset where it matters.
Sequence readSequence(std::span<const std::uint8_t> bytes);

}  // namespace midifile
