// A performance written once and played by every driver of the CLAP tests: through the CLAP module (key
// presses as CLAP note events or as MIDI), through the VST 2 module, and straight into the instrument core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ClapHost.h"
#include "instrument/InstrumentEvent.h"

namespace claptest {

// One event at a frame of its block.
struct Cue {
    enum Kind { press, release, midi, param } kind;
    std::uint32_t frame;
    std::uint8_t key = 0;                           // press, release
    std::uint8_t status = 0, data1 = 0, data2 = 0;  // midi
    std::uint32_t id = 0;                           // param
    double value = 0.0;
};

inline Cue press(std::uint32_t frame, std::uint8_t key) { return {Cue::press, frame, key}; }
inline Cue release(std::uint32_t frame, std::uint8_t key) { return {Cue::release, frame, key}; }
inline Cue midi(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return {Cue::midi, frame, 0, status, data1, data2};
}
inline Cue pedal(std::uint32_t frame, bool down) { return midi(frame, 0xB0, 64, down ? 127 : 0); }
inline Cue newLoop(std::uint32_t frame, std::uint8_t seconds) { return midi(frame, 0xB0, 127, seconds); }
inline Cue param(std::uint32_t frame, std::uint32_t id, double value) {
    return {Cue::param, frame, 0, 0, 0, 0, id, value};
}

struct Block {
    std::uint32_t frames;
    std::vector<Cue> cues;
    // Whether a cue may rewrite the loop or make a new one, which is allowed to allocate.
    bool mayAllocate() const;
};
using Performance = std::vector<Block>;

enum class NoteForm { clapNotes, midi };

// The block's cues as the host's events. Key presses become note-ons of velocity 0.8 on channel 3, or MIDI
// note-ons on channel 10; releases the matching note-offs.
void appendClapEvents(const Block& block, NoteForm form, EventList& events);
// The block's cues as the core's events: the presses as MIDI note-ons of velocity 100.
std::vector<vornelio::InstrumentEvent> coreEvents(const Block& block);

// The input of frames [start, start + frames), one vector per channel: a phrase that never repeats within a
// block and is never silent.
std::vector<std::vector<float>> phraseInput(std::int32_t channels, std::int64_t start, std::uint32_t frames);

// Both outputs of a whole performance.
struct Take {
    std::vector<float> left, right;
    template <typename Piece>  // an Output or a Take
    void append(const Piece& piece) {
        left.insert(left.end(), piece.left.begin(), piece.left.end());
        right.insert(right.end(), piece.right.begin(), piece.right.end());
    }
};

// Empty when both takes are the same bit for bit; otherwise where they first differ.
std::string difference(const Take& expected, const Take& actual);

}  // namespace claptest
