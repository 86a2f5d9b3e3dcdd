/*
 * Reads a Standard MIDI File from memory into one Sequence of channel messages, tempo changes and
 * meters, each sorted by tick. readSequence checks the header, then walks the chunks and gives
 * each declared track to its own TrackReader, which appends to the shared Sequence. Ticks stay
 * absolute from the start of the track, and the merge happens only in the sorts at the end. Damage
 * that leaves the music unclear throws ReadError; oddities that can be passed over become
 * warnings.
 */
#include "midifile/MidiFile.h"

#include <algorithm>
#include <cstdio>

namespace midifile {

namespace {

using Kind = ReadError::Kind;

constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kSysexStart = 0xF0;
constexpr std::uint8_t kSysexEscape = 0xF7;  // a continuation packet, or an escape of any bytes
constexpr std::uint8_t kEndOfExclusive = 0xF7;
constexpr std::uint8_t kEndOfTrack = 0x2F;
constexpr std::uint8_t kSetTempo = 0x51;
constexpr std::uint8_t kTimeSignature = 0x58;

std::string hexByte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// The data bytes that follow a channel status byte.
int dataBytes(std::uint8_t status) {
    // Expects a channel status, 0x80 to 0xEF. Program change and channel pressure carry one data
    // byte: 0xC3 gives 1, while 0x93 gives 2.
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The data bytes of the system common and real-time messages that some writers put into a track
// without the F7 escape the rules ask for; -1 for the undefined F4 and F5, whose length nobody knows.
int systemDataBytes(std::uint8_t status) {
    switch (status) {
        case 0xF1:
        case 0xF3: return 1;
        case 0xF2: return 2;
        case 0xF4:
        case 0xF5: return -1;
        default: return 0;  // F6 and the real-time bytes F8 to FE
    }
}

// The caller must have checked that the bytes are there, and count may be at most 4 to fit the
// result. The bytes 01 E0 give 1 * 256 + 224 = 480.
std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// One track chunk, read event by event. `base` is the chunk body's offset in the file, for messages.
class TrackReader {
public:
    TrackReader(std::span<const std::uint8_t> body, std::size_t base, int track, Sequence& sequence)
        : body_(body), base_(base), track_(track), sequence_(sequence) {}

    // Reads pairs of delta time and event until End of Track or the end of the chunk, then reports
    // what was odd about the track as a whole. A reader serves for one call, since its position
    // and state are not reset.
    void read() {
        while (position_ < body_.size()) {
            eventStart_ = position_;
            // Delta times add up to an absolute tick. The sum has 64 bits because many deltas of
            // up to 28 bits each could outgrow 32.
            tick_ += number();
            if (!event()) {
                break;
            }
        }
        // Counted along the way and told once, so a file with thousands of such events yields one
        // warning per track.
        if (borrowedStatus_ > 0) {
            warn(std::to_string(borrowedStatus_) +
                 " events use running status after a meta or system-exclusive event, which ends it by the "
                 "rules; they are read with the status before it");
        }
        if (ended_) {
            if (position_ < body_.size()) {
                warn(std::to_string(body_.size() - position_) + " bytes after End of Track are ignored");
            }
        } else {
            warn("no End of Track; the track ends with its last event");
        }
        // The longest track decides the end. The delta before End of Track is already in tick_, so
        // silence written after the last note counts.
        sequence_.endTick = std::max(sequence_.endTick, tick_);
    }

private:
    // Tracks are counted from 1 in messages, and base_ turns a place in the chunk into a byte
    // offset in the file.
    [[noreturn]] void damaged(const std::string& what, std::size_t at) const {
        throw ReadError(Kind::Damaged, "track " + std::to_string(track_ + 1) + ", byte " +
                                           std::to_string(base_ + at) + ": " + what);
    }

    void warn(const std::string& what) {
        sequence_.warnings.push_back("track " + std::to_string(track_ + 1) + ": " + what);
    }

    std::uint8_t next() {
        if (position_ >= body_.size()) {
            damaged("the track is cut off inside this event", eventStart_);
        }
        return body_[position_++];
    }

    // A variable-length quantity of at most four bytes (0x0FFFFFFF), as the rules allow.
    std::uint32_t number() {
        const std::size_t start = position_;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t byte = next();
            // Each byte adds seven bits, highest first, and a clear top bit marks the last one: 83
            // 60 gives 3 * 128 + 96 = 480.
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        damaged("a time or length of more than four bytes", start);
    }

    // The `length` bytes that follow, checked against the end of the track.
    std::span<const std::uint8_t> payload(std::uint32_t length) {
        // Compared with the bytes left rather than by adding to position_, so a huge length cannot
        // overflow the sum. position_ never passes the end of the body, which keeps the
        // subtraction from wrapping.
        if (length > body_.size() - position_) {
            damaged("an event of " + std::to_string(length) + " bytes runs past the end of the track",
                    eventStart_);
        }
        const std::span<const std::uint8_t> data = body_.subspan(position_, length);
        position_ += length;
        return data;
    }

    // Reads one event after its delta time; false after End of Track.
    bool event() {
        const std::size_t start = position_;
        // Moves the mark from the delta time to the event itself, so later messages name the byte
        // where the event starts.
        eventStart_ = start;
        const std::uint8_t first = next();
        // The order of these tests matters: FF, F0 and F7 would also pass the test for 0xF0 and
        // above, which is meant for the remaining system bytes.
        if (first == kMeta) {
            meta();
            return !ended_;
        }
        if (first == kSysexStart || first == kSysexEscape) {
            systemExclusive(first);
            return true;
        }
        if (first >= 0xF0) {
            unescapedSystemMessage(first, start);
            return true;
        }
        // A channel message ends an unfinished system-exclusive message, so a later F7 is taken as
        // an escape and not as its next packet.
        inPackets_ = false;
        std::uint8_t status = first;
        if (first < 0x80) {
            // A data byte where a status byte may stand: running status.
            if (runningStatus_ == 0 && cancelledStatus_ != 0) {
                // After 90 3C 40 and a text event, the bytes 3E 40 are read as 90 3E 40. The
                // status is in force again from here on, so the data bytes that follow do not
                // raise the count until another event cancels it.
                runningStatus_ = cancelledStatus_;
                ++borrowedStatus_;
            }
            if (runningStatus_ == 0) {
                damaged("a data byte (" + hexByte(first) + ") where an event's status should be", start);
            }
            status = runningStatus_;
            // Steps back because the byte just read is the first data byte, which the loop below
            // must read again.
            position_ = start;
        }
        runningStatus_ = status;
        cancelledStatus_ = 0;
        ChannelMessage message;
        message.tick = tick_;
        message.track = static_cast<std::uint16_t>(track_);
        message.bytes[0] = status;
        message.size = static_cast<std::uint8_t>(1 + dataBytes(status));
        for (std::size_t i = 1; i < message.size; ++i) {
            const std::uint8_t data = next();
            // A byte with its top bit set cannot be data, and going on would put the rest of the
            // track out of step. next() has already moved on, hence position_ - 1 in the message.
            if (data >= 0x80) {
                damaged("a status byte (" + hexByte(data) + ") inside a channel message", position_ - 1);
            }
            message.bytes[i] = data;
        }
        sequence_.messages.push_back(message);
        return true;
    }

    // Meta and system-exclusive events end running status; a file that goes on with data bytes anyway
    // most likely means the status before (many writers do this), so that status is kept aside.
    void cancelRunningStatus() {
        // With two meta events in a row the second finds no running status; the test keeps it from
        // wiping out the one set aside by the first.
        if (runningStatus_ != 0) {
            cancelledStatus_ = runningStatus_;
        }
        runningStatus_ = 0;
    }

    void meta() {
        const std::size_t typeAt = position_;
        const std::uint8_t type = next();
        // number() moves past the length before payload() takes the bytes. Taking them ahead of
        // the switch also steps over types that are not handled.
        const std::span<const std::uint8_t> data = payload(number());
        cancelRunningStatus();
        inPackets_ = false;
        switch (type) {
            case kEndOfTrack: ended_ = true; break;
            case kSetTempo: {
                // The size is tested before reading, so a short event gives 0 and lands in the
                // warning. The value is microseconds per quarter note: 07 A1 20 is 500,000, or 120
                // beats per minute.
                const std::uint32_t microseconds = data.size() >= 3 ? bigEndian(data, 0, 3) : 0;
                if (data.size() != 3 || microseconds == 0) {
                    warn("a Set Tempo event at byte " + std::to_string(base_ + typeAt - 1) +
                         " that is not three bytes of a nonzero tempo is ignored");
                } else {
                    sequence_.tempoChanges.push_back({tick_, microseconds});
                }
                break;
            }
            case kTimeSignature:
                // The second byte is a power of two: 06 03 means 6/8, as 1 << 3 is 8. The limit of
                // 6 stops at 64, and bytes after the first two are not used.
                if (data.size() < 2 || data[0] == 0 || data[1] > 6) {
                    warn("a Time Signature event at byte " + std::to_string(base_ + typeAt - 1) +
                         " that gives no meter from 1/1 to 255/64 is ignored");
                } else {
                    sequence_.timeSignatures.push_back({tick_, data[0], 1 << data[1]});
                }
                break;
            default: break;  // texts, key signatures, sequencer data: nothing a render plays
        }
    }

    // F0 starts a message (which may go on in F7 packets until one ends with F7); F7 outside such a
    // message escapes any bytes, such as a real-time message or, now and then, a channel message.
    void systemExclusive(std::uint8_t first) {
        const std::span<const std::uint8_t> data = payload(number());
        cancelRunningStatus();
        const bool ends = !data.empty() && data.back() == kEndOfExclusive;
        // A message is counted once, at its F0; the packets that continue it only update whether
        // it is still open.
        if (first == kSysexStart) {
            ++sequence_.systemExclusive;
            inPackets_ = !ends;
            return;
        }
        if (inPackets_) {
            inPackets_ = !ends;
            return;
        }
        // Accepts exactly one complete channel message with its own status, such as 90 3C 40. The
        // checks on length and data bytes keep other escaped data from being played as notes. The
        // message does not set the running status, which was cancelled above.
        if (!data.empty() && data[0] >= 0x80 && data[0] < 0xF0 &&
            data.size() == static_cast<std::size_t>(1 + dataBytes(data[0])) &&
            std::all_of(data.begin() + 1, data.end(), [](std::uint8_t b) { return b < 0x80; })) {
            ChannelMessage message;
            message.tick = tick_;
            message.track = static_cast<std::uint16_t>(track_);
            message.size = static_cast<std::uint8_t>(data.size());
            std::copy(data.begin(), data.end(), message.bytes.begin());
            sequence_.messages.push_back(message);
            return;
        }
        // Anything else in an escape is passed over and counted with the system-exclusive
        // messages.
        ++sequence_.systemExclusive;
    }

    // System common and real-time bytes belong inside F7 escapes; read bare ones by their known length.
    void unescapedSystemMessage(std::uint8_t status, std::size_t at) {
        const int length = systemDataBytes(status);
        if (length < 0) {
            damaged("the undefined status " + hexByte(status), at);
        }
        // Called to step over the data bytes and to report a track that ends within them; the
        // bytes themselves are dropped.
        payload(static_cast<std::uint32_t>(length));
        ++sequence_.systemExclusive;
        // One warning per track is enough, though each such message is counted.
        if (!warnedSystem_) {
            warn("system message " + hexByte(status) + " at byte " + std::to_string(base_ + at) +
                 " without the F7 escape the rules ask for; skipped");
            warnedSystem_ = true;
        }
    }

    std::span<const std::uint8_t> body_;
    std::size_t base_;
    int track_;
    Sequence& sequence_;
    std::size_t position_ = 0;
    std::size_t eventStart_ = 0;  // where the event being read starts, for messages
    std::uint64_t tick_ = 0;
    std::uint8_t runningStatus_ = 0;
    std::uint8_t cancelledStatus_ = 0;  // the running status that the last meta or sysex event ended
    int borrowedStatus_ = 0;            // events read with a cancelled running status
    bool inPackets_ = false;            // inside a system-exclusive message sent in packets
    bool ended_ = false;
    bool warnedSystem_ = false;
};

void readHeader(std::span<const std::uint8_t> bytes, Sequence& sequence, std::size_t& position) {
    // The size is tested first, so the comparison has four bytes to read and the subtraction of 8
    // further down cannot wrap.
    if (bytes.size() < 8 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) {
        throw ReadError(Kind::NotMidi, "not a Standard MIDI File (no MThd header)");
    }
    const std::uint32_t length = bigEndian(bytes, 4, 4);
    if (length < 6) {
        throw ReadError(Kind::Damaged, "the header chunk holds " + std::to_string(length) + " bytes, not 6");
    }
    // Together with the minimum of 6 this ensures that the three two-byte fields, at offsets 8, 10
    // and 12, lie inside the file.
    if (length > bytes.size() - 8) {
        throw ReadError(Kind::Damaged, "cut off inside the header chunk");
    }
    sequence.type = static_cast<int>(bigEndian(bytes, 8, 2));
    sequence.tracks = static_cast<int>(bigEndian(bytes, 10, 2));
    const std::uint32_t division = bigEndian(bytes, 12, 2);
    if (sequence.type == 2) {
        throw ReadError(
            Kind::Unsupported,
            "unsupported: type 2 (a set of independent sequences); only types 0 and 1 are played");
    }
    if (sequence.type > 2) {
        throw ReadError(Kind::Unsupported, "unsupported: type " + std::to_string(sequence.type) +
                                               "; only types 0 and 1 are played");
    }
    // A set top bit means the high byte is a negative frame rate: for E7 28 it is 256 - 231 = 25
    // frames a second with 40 ticks each.
    if ((division & 0x8000) != 0) {
        const int framesPerSecond = 256 - static_cast<int>(division >> 8);
        throw ReadError(Kind::Unsupported,
                        "unsupported: SMPTE time (" + std::to_string(framesPerSecond) + " frames a second, " +
                            std::to_string(division & 0xFF) +
                            " ticks a frame); only files timed in ticks per quarter note are played");
    }
    if (division == 0) {
        throw ReadError(Kind::Damaged, "the header gives 0 ticks per quarter note");
    }
    sequence.ticksPerQuarter = static_cast<int>(division);
    // The declared length is followed instead of a fixed 6, so extra header bytes are stepped
    // over.
    position = 8 + length;
}

}  // namespace

// Throws ReadError when the file cannot be played as it declares. The header must be read first,
// as its track count decides below which chunks are read and whether a cut-off end matters.
Sequence readSequence(std::span<const std::uint8_t> bytes) {
    Sequence sequence;
    std::size_t position = 0;
    readHeader(bytes, sequence, position);

    int tracksRead = 0;
    int extraTracks = 0;
    while (position < bytes.size()) {
        // Fewer than eight bytes cannot hold a chunk's type and length.
        if (bytes.size() - position < 8) {
            sequence.warnings.push_back(std::to_string(bytes.size() - position) +
                                        " bytes after the last chunk are ignored");
            break;
        }
        const bool isTrack = std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(position) + 4, "MTrk");
        const std::uint32_t length = bigEndian(bytes, position + 4, 4);
        const std::size_t body = position + 8;
        if (length > bytes.size() - body) {
            // A cut-off chunk is fatal only while declared tracks are outstanding; once all are
            // read, the music is complete and a warning will do.
            if (tracksRead < sequence.tracks) {
                throw ReadError(Kind::Damaged, "cut off: the chunk at byte " + std::to_string(position) +
                                                   " declares " + std::to_string(length) +
                                                   " bytes, the file holds " +
                                                   std::to_string(bytes.size() - body));
            }
            sequence.warnings.push_back("the file ends inside a chunk after its last track");
            break;
        }
        if (isTrack) {
            // Tracks are numbered by their order among the MTrk chunks. Those beyond the declared
            // count are not parsed, so damage inside them goes unnoticed.
            if (tracksRead < sequence.tracks) {
                TrackReader(bytes.subspan(body, length), body, tracksRead, sequence).read();
                ++tracksRead;
            } else {
                ++extraTracks;
            }
        }
        // Chunks of other types are skipped, as the rules ask.
        position = body + length;
    }
    // The reverse case, fewer tracks than declared, is an error because part of the music is
    // missing.
    if (tracksRead < sequence.tracks) {
        throw ReadError(Kind::Damaged, "cut off: the file holds " + std::to_string(tracksRead) + " of " +
                                           std::to_string(sequence.tracks) + " tracks");
    }
    if (extraTracks > 0) {
        sequence.warnings.push_back("the file holds " + std::to_string(tracksRead + extraTracks) +
                                    " tracks, its header declares " + std::to_string(sequence.tracks) +
                                    "; the rest are ignored");
    }
    if (sequence.type == 0 && sequence.tracks > 1) {
        sequence.warnings.push_back("a type 0 file with " + std::to_string(sequence.tracks) +
                                    " tracks; they are played together, as in type 1");
    }

    // The sorts must be stable: messages on the same tick keep their order within a track, such as
    // a program change ahead of its note, and earlier tracks come before later ones.
    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(sequence.messages.begin(), sequence.messages.end(), byTick);
    std::stable_sort(sequence.tempoChanges.begin(), sequence.tempoChanges.end(), byTick);
    std::stable_sort(sequence.timeSignatures.begin(), sequence.timeSignatures.end(), byTick);
    return sequence;
}

}  // namespace midifile
