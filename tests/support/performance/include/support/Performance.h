// A performance written once and played alike by every driver (the instrument core linked in, the VST 2
// module or the linked instrument through their records, the CLAP module through its entry, the LV2
// plug-in through lilv): blocks of frames with their cues, each at a frame of its block, over a phrase on
// the inputs that never falls silent; what a driver plays comes back as a take, and two takes are
// compared bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// One event at a frame of its block: a key pressed or released (each driver sends it as its format's
// note), a MIDI message as it is, or a parameter change.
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

// The MIDI message of a press (a note-on of velocity 100 on channel 1), a release (its note-off) or a MIDI
// cue, for the drivers whose format carries key presses as MIDI.
std::array<std::uint8_t, 3> midiOf(const Cue& cue);

struct Block {
    std::uint32_t frames;
    std::vector<Cue> cues;
    // Whether a cue may rewrite the loop or make a new one, which is allowed to allocate.
    bool mayAllocate() const;
};
using Performance = std::vector<Block>;

// `frames` frames cut into blocks of `blockFrames` (the last one may be shorter), each cue in the block
// that holds its frame, which counts from the performance's start; cues at or after the end are dropped.
// The cues keep their order within a block.
Performance inBlocks(std::uint32_t frames, std::uint32_t blockFrames, const std::vector<Cue>& cues);

// The same performance with each block's MIDI cues (presses, releases and messages) spread evenly over the
// block in their order, after its parameter changes, which stay at their frames.
Performance spreadOverBlocks(Performance performance);

// The phrase on input `channel` at frame i of the performance: it never repeats within a block and is
// never silent.
float phrase(std::int64_t i, int channel);

// One vector per input channel, all of a block's length.
using Inputs = std::vector<std::vector<float>>;
// The phrase over frames [start, start + frames) on `channels` inputs.
Inputs phraseInput(std::int32_t channels, std::int64_t start, std::uint32_t frames);

// Both outputs, of one block or of a whole performance.
struct Take {
    std::vector<float> left, right;
    void append(const Take& piece);
};

// Empty when both takes are the same bit for bit; otherwise where they first differ.
std::string difference(const Take& expected, const Take& actual);

// One way into the instrument: plays one block with its cues over the given inputs and gives back what
// came out. The drivers' libraries each have one (CorePlayer, InstancePlayer, ClapPlayer, Lv2Player).
class Player {
public:
    virtual ~Player() = default;
    virtual Take play(const Inputs& inputs, const Block& block) = 0;
};

// A player's way through a performance, block by block: the phrase on `channels` inputs from frame
// `start` on, and everything that came out so far.
class Run {
public:
    Run(Player& player, std::int32_t channels, std::int64_t start = 0)
        : player_(player), channels_(channels), position_(start) {}
    Run& play(const Block& block);
    Run& play(const Performance& performance);
    std::int64_t position() const { return position_; }

    Take take;

private:
    Player& player_;
    std::int32_t channels_;
    std::int64_t position_;
};

// The whole performance from frame `start` of the phrase.
Take play(Player& player, const Performance& performance, std::int32_t channels, std::int64_t start = 0);

}  // namespace harness
