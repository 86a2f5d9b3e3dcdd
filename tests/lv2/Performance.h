// One performance, played alike through the LV2 plug-in, the VST 2 module and the instrument core: blocks
// of frames with their events (MIDI messages and parameter changes, each at a frame of its block) over a
// phrase on the inputs that never falls silent. Parameter changes stand at frame 0, since the LV2 plug-in
// reads its control ports once per run.
#pragma once

#include <cstdint>
#include <vector>

#include "Lv2Host.h"
#include "PluginModule.h"
#include "instrument/InstrumentCore.h"

namespace lv2test {

using vornelio::InstrumentEvent;
using Events = std::vector<InstrumentEvent>;

struct Block {
    std::int32_t frames;
    Events events;
};
using Performance = std::vector<Block>;

struct Take {
    std::vector<float> left, right;
};

inline InstrumentEvent key(std::uint8_t k, std::uint32_t frame = 0) {
    return InstrumentEvent::midiAt(frame, 0x90, k, 100);
}
inline InstrumentEvent pedal(bool down, std::uint32_t frame = 0) {
    return InstrumentEvent::midiAt(frame, 0xB0, 64, down ? 127 : 0);
}
inline InstrumentEvent newLoop(std::uint8_t seconds, std::uint32_t frame = 0) {
    return InstrumentEvent::midiAt(frame, 0xB0, 127, seconds);
}
inline InstrumentEvent parameter(std::int32_t index, float value) {
    return InstrumentEvent::parameterAt(0, index, value);
}

// Every key, both controllers, all three parameters, on short loops, with events at frame 0.
Performance everyControl();
// The same performance with each block's MIDI events spread over the block, in their order, after the
// block's parameter changes.
Performance spreadOverBlocks(Performance performance);

// The phrase on input `channel` at frame i of the performance.
float phrase(std::int64_t i, int channel);

// Something that plays blocks: one of the three ways in.
class Player {
public:
    virtual ~Player() = default;
    // in1 is empty when the player plays in mono.
    virtual void block(const std::vector<float>& in0, const std::vector<float>& in1, std::vector<float>& out0,
                       std::vector<float>& out1, const Events& events) = 0;
};

// The LV2 plug-in through lilv: parameter changes go to the control ports, MIDI to the atom sequence.
// In place, each input shares its buffer with the output of its number, as hosts may connect them.
class Lv2Player : public Player {
public:
    explicit Lv2Player(Instance& instance, bool inPlace = false) : instance_(instance), inPlace_(inPlace) {}
    void block(const std::vector<float>& in0, const std::vector<float>& in1, std::vector<float>& out0,
               std::vector<float>& out1, const Events& events) override;

private:
    Instance& instance_;
    bool inPlace_;
};

// The VST 2 module through its record: parameters through setParameter and MIDI through
// effProcessEvents before the block, as VST 2 hosts deliver them.
class Vst2Player : public Player {
public:
    explicit Vst2Player(hosttest::Plugin& plugin) : plugin_(plugin) {}
    void block(const std::vector<float>& in0, const std::vector<float>& in1, std::vector<float>& out0,
               std::vector<float>& out1, const Events& events) override;

private:
    hosttest::Plugin& plugin_;
};

// The instrument core, sample-accurate: each block with its events.
class CorePlayer : public Player {
public:
    explicit CorePlayer(vornelio::InstrumentCore& core) : core_(core) {}
    void block(const std::vector<float>& in0, const std::vector<float>& in1, std::vector<float>& out0,
               std::vector<float>& out1, const Events& events) override;

private:
    vornelio::InstrumentCore& core_;
};

// Plays the performance from frame `start` of the phrase and keeps both outputs.
Take play(Player& player, const Performance& performance, int channels, std::int64_t start = 0);

// Both outputs, bit for bit.
bool sameBits(const Take& a, const Take& b);

}  // namespace lv2test
