// The render tool's Standard MIDI File reader on any bytes: it returns a sequence or throws ReadError,
// and what it returns keeps the promises the tool relies on when it places the events on frames.
#include <cstdint>

#include "FuzzInput.h"
#include "midifile/MidiFile.h"
#include "midifile/TempoMap.h"

namespace {

void checkSequence(const midifile::Sequence& sequence) {
    fuzz::check(sequence.type == 0 || sequence.type == 1, "a type that is not played", sequence.type);
    fuzz::check(sequence.ticksPerQuarter > 0 && sequence.ticksPerQuarter < 0x8000, "ticks per quarter",
                sequence.ticksPerQuarter);
    for (const midifile::ChannelMessage& message : sequence.messages) {
        fuzz::check(message.bytes[0] >= 0x80 && message.bytes[0] < 0xF0, "not a channel status", message.bytes[0]);
        const int expected = (message.bytes[0] & 0xE0) == 0xC0 ? 2 : 3;
        fuzz::check(message.size == expected, "a message of the wrong size", message.size);
        for (int i = 1; i < message.size; ++i) {
            fuzz::check(message.bytes[static_cast<std::size_t>(i)] < 0x80, "a data byte with the high bit");
        }
        fuzz::check(message.track < sequence.tracks, "a message of a track that is not there", message.track);
        fuzz::check(message.tick <= sequence.endTick, "a message after the end", static_cast<long long>(message.tick));
    }
    for (std::size_t i = 1; i < sequence.messages.size(); ++i) {
        fuzz::check(sequence.messages[i - 1].tick <= sequence.messages[i].tick, "messages out of time order");
    }
    for (const midifile::TempoChange& change : sequence.tempoChanges) {
        fuzz::check(change.microsecondsPerQuarter > 0 && change.microsecondsPerQuarter < (1u << 24), "a tempo");
    }

    // Frames follow the ticks in order at every rate, and the inverse mapping stays finite.
    const midifile::TempoMap tempo(sequence.ticksPerQuarter, sequence.tempoChanges);
    const midifile::BarMap bars(sequence.ticksPerQuarter, sequence.timeSignatures);
    for (const std::uint32_t rate : {1'000u, 44'100u, 768'000u}) {
        std::int64_t previous = 0;
        for (const midifile::ChannelMessage& message : sequence.messages) {
            const std::int64_t frame = tempo.frameOf(message.tick, rate);
            fuzz::check(frame >= previous && frame <= midifile::TempoMap::kLatestFrame, "frames out of order", frame);
            previous = frame;
        }
        const std::int64_t end = tempo.frameOf(sequence.endTick, rate);
        fuzz::check(end >= previous, "End of Track before the last message", end);
        const double seconds = static_cast<double>(end) / rate;
        const double quarters = tempo.quartersAt(seconds);
        const midifile::Bar bar = bars.barAt(quarters);
        fuzz::check(quarters >= 0.0 && quarters < 1e300 && bar.startQuarters <= quarters + 1e-6 &&
                        bar.numerator > 0 && bar.denominator > 0 && tempo.beatsPerMinuteAt(seconds) > 0.0,
                    "the musical position of the end");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        checkSequence(midifile::readSequence({data, size}));
    } catch (const midifile::ReadError&) {
        // Refusing a file is an answer; only the kinds of refusal are the reader's to choose.
    }
    return 0;
}
