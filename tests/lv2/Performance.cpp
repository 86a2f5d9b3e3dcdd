/*
 * Makes a fixed performance of timed events, plays it through one of three players and gathers the
 * output for a bit-exact comparison. The play loop generates the input from the running sample
 * position and hands each block, with its events, to the player's block method, so the same
 * performance can drive the LV2 plug-in, the VST 2 plug-in or the bare core. The players keep
 * event times differently: the LV2 and core players pass frames on, the VST 2 player does not.
 */
#include "Performance.h"

#include <algorithm>
#include <cstring>

namespace lv2test {

using vornelio::kDryMix;
using vornelio::kFeedback;
using vornelio::kLoopMix;

// Block lengths run from 3 to 16384 frames, and the pedal goes down and up three times across
// block borders, so the blocks depend on their order. The raw messages add other MIDI channels, a
// note-off and a note-on of velocity 0, which MIDI treats as a note-off.
Performance everyControl() {
    // It starts with a block without events: before any block has run, the VST 2 timing sizes a new
    // loop for one channel whatever input the host connected.
    return {
        {4096, {}},
        {1000, {newLoop(1), pedal(true)}},
        {16384, {}},
        {777, {pedal(false), parameter(kDryMix, 0.5f)}},
        {4096, {key(84)}},
        {2500, {key(48), key(75)}},
        {3, {key(55)}},
        {4096, {pedal(true), parameter(kFeedback, 0.75f)}},
        {16384, {key(87), pedal(false)}},
        {1000, {key(72), key(82)}},
        {4096, {key(91)}},
        {2500, {key(55), InstrumentEvent::midiAt(0, 0x93, 48, 1)}},
        {777, {key(36), parameter(kLoopMix, 0.5f)}},
        {4096, {InstrumentEvent::midiAt(0, 0xB5, 127, 2), pedal(true)}},
        {16384, {InstrumentEvent::midiAt(0, 0x80, 48, 0), key(49), InstrumentEvent::midiAt(0, 0x90, 48, 0)}},
        {4096, {pedal(false), key(75)}},
        {8192, {key(72)}},
        {16384, {}},
    };
}

Performance spreadOverBlocks(Performance performance) {
    for (Block& block : performance) {
        // Parameter changes stay at frame 0, so they go first: the core keeps the events' order.
        std::stable_partition(block.events.begin(), block.events.end(), [](const InstrumentEvent& e) {
            return e.kind == InstrumentEvent::Kind::parameter;
        });
        const auto n = static_cast<std::uint32_t>(block.events.size());
        std::uint32_t i = 0;
        for (InstrumentEvent& event : block.events) {
            if (event.kind == InstrumentEvent::Kind::midi) {
                // The divisor n + 1 keeps every frame below the block's length, and n counts the
                // parameters too. Two keys in 2500 frames land at 833 and 1666; one pedal beside a
                // parameter in 777 frames lands at 259.
                event.frame = static_cast<std::uint32_t>(block.frames) * ++i / (n + 1);
            }
        }
    }
    return performance;
}

float phrase(std::int64_t i, int channel) {
    // The remainder repeats every 311 samples and, for positions from 0 up, keeps the value
    // between 0.25 and about 0.56, so the input is never silent. Channel 1 starts at 0.263, so the
    // two channels differ.
    return 0.25f + 0.001f * static_cast<float>((i * 7 + channel * 13) % 311);
}

void Lv2Player::block(const std::vector<float>& in0, const std::vector<float>& in1, std::vector<float>& out0,
                      std::vector<float>& out1, const Events& events) {
    std::vector<Midi> midi;
    for (const InstrumentEvent& e : events) {
        if (e.kind == InstrumentEvent::Kind::parameter) {
            // A control port holds one value for a whole run, so the event's frame is not used.
            instance_.setControl(e.index, e.value);
        } else {
            midi.push_back({e.frame, {e.midi[0], e.midi[1], e.midi[2]}});
        }
    }
    const auto frames = static_cast<std::uint32_t>(in0.size());
    if (inPlace_) {
        // The input is copied into the output buffers, which then serve as both. With mono input
        // out1 keeps what the caller put there.
        out0 = in0;
        if (!in1.empty()) {
            out1 = in1;
        }
        instance_.run(out0.data(), in1.empty() ? nullptr : out1.data(), out0.data(), out1.data(), frames,
                      midi);
    } else {
        instance_.run(in0.data(), in1.empty() ? nullptr : in1.data(), out0.data(), out1.data(), frames, midi);
    }
}

void Vst2Player::block(const std::vector<float>& in0, const std::vector<float>& in1, std::vector<float>& out0,
                       std::vector<float>& out1, const Events& events) {
    std::vector<std::vector<unsigned char>> midi;
    for (const InstrumentEvent& e : events) {
        if (e.kind == InstrumentEvent::Kind::parameter) {
            plugin_.effect()->setParameter(plugin_.effect(), e.index, e.value);
        } else {
            // The event's frame is dropped here, so spread events lose their positions with this
            // player.
            midi.push_back({e.midi[0], e.midi[1], e.midi[2]});
        }
    }
    if (!midi.empty()) {
        plugin_.sendMidi(midi);
    }
    plugin_.play(in0, out0, out1, in1);
}

void CorePlayer::block(const std::vector<float>& in0, const std::vector<float>& in1, std::vector<float>& out0,
                       std::vector<float>& out1, const Events& events) {
    const float* inputs[2] = {in0.data(), in1.empty() ? nullptr : in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};
    core_.process(inputs, outputs, static_cast<std::int32_t>(in0.size()), events);
}

Take play(Player& player, const Performance& performance, int channels, std::int64_t start) {
    Take take;
    std::int64_t position = start;
    for (const Block& block : performance) {
        std::vector<float> in0(block.frames), in1(channels == 2 ? block.frames : 0);
        // The fill of -9 lies outside the input's range, so samples a player leaves unwritten
        // stand out in the take.
        std::vector<float> out0(block.frames, -9.0f), out1(block.frames, -9.0f);
        for (std::int32_t i = 0; i < block.frames; ++i) {
            in0[i] = phrase(position + i, 0);
            if (channels == 2) {
                in1[i] = phrase(position + i, 1);
            }
        }
        player.block(in0, in1, out0, out1, block.events);
        take.left.insert(take.left.end(), out0.begin(), out0.end());
        take.right.insert(take.right.end(), out1.begin(), out1.end());
        position += block.frames;
    }
    return take;
}

bool sameBits(const Take& a, const Take& b) {
    auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
        // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match; the size check must
        // come first to keep memcmp within both vectors.
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0;
    };
    return same(a.left, b.left) && same(a.right, b.right);
}

}  // namespace lv2test
