/*
 * Reads a whole Standard MIDI File into memory, has the midifile library parse it, and turns the
 * ticks of its messages into frames at the render's sample rate. The tempo map is built first,
 * because the end of the piece and the place of each event are both computed through it.
 */
#include "MidiPerformance.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "RenderError.h"
#include "midifile/MidiFile.h"

namespace render {

MidiPerformance readMidiFile(const std::string& path, std::uint32_t sampleRate,
                             std::uint32_t microsecondsPerQuarter) {
    // Binary mode hands over the bytes untranslated, as the parser needs them.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw RenderError("cannot open MIDI file " + path + ": " + std::strerror(errno));
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    if (file.bad()) {
        throw RenderError("cannot read MIDI file " + path + ": " + std::strerror(errno));
    }
    midifile::Sequence sequence;
    try {
        sequence = midifile::readSequence(bytes);
    } catch (const midifile::ReadError& error) {
        // The two branches differ in wording only: this one makes the library's text the rest of a
        // sentence, the other sets it after a colon.
        if (error.kind() == midifile::ReadError::Kind::NotMidi) {
            throw RenderError("MIDI file " + path + " is " + error.what());
        }
        throw RenderError("MIDI file " + path + ": " + error.what());
    }

    MidiPerformance performance;
    // The fallback tempo counts where the file sets none: at 500,000 microseconds per quarter and
    // 48,000 Hz, a quarter lasts 24,000 frames.
    performance.tempoMap =
        midifile::TempoMap(sequence.ticksPerQuarter, sequence.tempoChanges, microsecondsPerQuarter);
    performance.bars = midifile::BarMap(sequence.ticksPerQuarter, sequence.timeSignatures);
    performance.hasTempo = !sequence.tempoChanges.empty();
    performance.hasTimeSignature = !sequence.timeSignatures.empty();
    performance.skipped = sequence.systemExclusive;
    performance.endFrame = performance.tempoMap.frameOf(sequence.endTick, sampleRate);
    performance.events.reserve(sequence.messages.size());
    for (const midifile::ChannelMessage& message : sequence.messages) {
        TimedEvent event;
        event.frame = performance.tempoMap.frameOf(message.tick, sampleRate);
        event.size = message.size;
        // The whole array is copied whatever the message's length, so event.bytes must be at least
        // as long as message.bytes; event.size tells how many count.
        std::copy(message.bytes.begin(), message.bytes.end(), event.bytes.begin());
        performance.events.push_back(event);
    }
    for (const std::string& warning : sequence.warnings) {
        performance.warnings.push_back("MIDI file " + path + ", " + warning);
    }
    return performance;
}

}  // namespace render
