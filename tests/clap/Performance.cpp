/*
 * Turns a block's cues into events for the CLAP host or for the core, makes the input signal and
 * compares the resulting takes. Both converters walk the cues in stored order and pass each frame
 * on unchanged, so one Block gives matching sequences; nothing here sorts the cues. No state is
 * kept between calls.
 */
#include "Performance.h"

#include <cstring>
#include <sstream>

namespace claptest {

bool Block::mayAllocate() const {
    for (const Cue& cue : cues) {
        // Presses of 48, 72 and 75 do not count as rewriting, while a raw note-on below counts
        // whatever its key or velocity.
        const bool rewritingKey = cue.kind == Cue::press && cue.key != 48 && cue.key != 72 && cue.key != 75;
        // The mask drops the channel, so 0xB0 and 0xB5 both match.
        const bool newLoop = cue.kind == Cue::midi && (cue.status & 0xF0) == 0xB0 && cue.data1 == 127;
        const bool rawNote = cue.kind == Cue::midi && (cue.status & 0xF0) == 0x90;
        if (rewritingKey || newLoop || rawNote) {
            return true;
        }
    }
    return false;
}

void appendClapEvents(const Block& block, NoteForm form, EventList& events) {
    for (const Cue& cue : block.cues) {
        switch (cue.kind) {
            case Cue::press:
            case Cue::release:
                if (form == NoteForm::clapNotes) {
                    events.note(
                        cue.frame, cue.key, cue.kind == Cue::press ? 0.8 : 0.0, 3,
                        cue.kind == Cue::press ? clap::CLAP_EVENT_NOTE_ON : clap::CLAP_EVENT_NOTE_OFF);
                } else {
                    // The note-off carries velocity 100 too, where coreEvents sends 0.
                    events.midi(cue.frame, cue.kind == Cue::press ? 0x99 : 0x89, cue.key, 100);
                }
                break;
            case Cue::midi: events.midi(cue.frame, cue.status, cue.data1, cue.data2); break;
            case Cue::param: events.param(cue.frame, cue.id, cue.value); break;
        }
    }
}

std::vector<vornelio::InstrumentEvent> coreEvents(const Block& block) {
    std::vector<vornelio::InstrumentEvent> events;
    for (const Cue& cue : block.cues) {
        switch (cue.kind) {
            case Cue::press:
                events.push_back(vornelio::InstrumentEvent::midiAt(cue.frame, 0x90, cue.key, 100));
                break;
            case Cue::release:
                events.push_back(vornelio::InstrumentEvent::midiAt(cue.frame, 0x80, cue.key, 0));
                break;
            case Cue::midi:
                events.push_back(
                    vornelio::InstrumentEvent::midiAt(cue.frame, cue.status, cue.data1, cue.data2));
                break;
            case Cue::param:
                // The value narrows from double to float here, while appendClapEvents passes the
                // double on.
                events.push_back(vornelio::InstrumentEvent::parameterAt(
                    cue.frame, static_cast<std::int32_t>(cue.id), static_cast<float>(cue.value)));
                break;
        }
    }
    return events;
}

std::vector<std::vector<float>> phraseInput(std::int32_t channels, std::int64_t start, std::uint32_t frames) {
    std::vector<std::vector<float>> input(channels, std::vector<float>(frames));
    for (std::int32_t c = 0; c < channels; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Depends on the absolute frame, so consecutive blocks join into one signal however it
            // is cut. Values stay within 0.25 to 0.56: start 256, i 0, channel 1 gives 1805 % 311
            // = 250, hence 0.5.
            input[c][i] = 0.25f + 0.001f * static_cast<float>(((start + i) * 7 + c * 13) % 311);
        }
    }
    return input;
}

namespace {

void compare(const char* name, const std::vector<float>& expected, const std::vector<float>& actual,
             std::ostringstream& report) {
    if (expected.size() != actual.size()) {
        report << name << ": " << actual.size() << " frames, expected " << expected.size() << ". ";
        return;
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Compares bits, not values: 0.0 and -0.0 differ, and identical NaNs match.
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0) {
            report << name << " first differs at frame " << i << ": " << actual[i] << ", expected "
                   << expected[i] << ". ";
            return;
        }
    }
}

}  // namespace

// Equal channels write nothing, which keeps the result empty; if both differ, the text reports
// left, then right.
std::string difference(const Take& expected, const Take& actual) {
    std::ostringstream report;
    compare("left", expected.left, actual.left, report);
    compare("right", expected.right, actual.right, report);
    return report.str();
}

}  // namespace claptest
