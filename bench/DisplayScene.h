// The core's sample-accurate block on an 8-second stereo loop of noise, recording at full gain or playing,
// ready to run block after block: what the display benchmark and its instruction counter measure.
#pragma once

#include <memory>
#include <random>
#include <span>
#include <vector>

#include "instrument/InstrumentCore.h"

namespace vornelio::bench {

class DisplayScene {
public:
    DisplayScene(bool recording, std::int32_t frames) : frames_(frames), core_(InstrumentCore::create()) {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (auto& channel : in_) {
            channel.resize(static_cast<std::size_t>(frames));
            for (float& x : channel) {
                x = noise(random);
            }
        }
        for (auto& channel : out_) {
            channel.resize(static_cast<std::size_t>(frames));
        }
        core_->setChannels(2);
        core_->prepare({48000.0});
        // A full 8-second stereo loop of noise, then the pedal down (or up) and its ramp done.
        const InstrumentEvent setUp[] = {InstrumentEvent::midiAt(0, 0xB0, 127, 8),
                                         InstrumentEvent::midiAt(0, 0xB0, 64, 127)};
        core_->process(inputs(), outputs(), frames_, setUp);
        for (std::int64_t done = 0; done < 8 * 44100; done += frames_) {
            run();
        }
        if (!recording) {
            const InstrumentEvent up = InstrumentEvent::midiAt(0, 0xB0, 64, 0);
            core_->process(inputs(), outputs(), frames_, std::span(&up, 1));
            for (int i = 0; i < 400 / frames_ + 1; ++i) {
                run();
            }
        }
    }
    InstrumentCore& core() { return *core_; }
    void run() { core_->process(inputs(), outputs(), frames_, std::span<const InstrumentEvent>()); }

private:
    const float* const* inputs() {
        ins_[0] = in_[0].data();
        ins_[1] = in_[1].data();
        return ins_;
    }
    float* const* outputs() {
        outs_[0] = out_[0].data();
        outs_[1] = out_[1].data();
        return outs_;
    }

    std::int32_t frames_;
    std::unique_ptr<InstrumentCore> core_;
    std::vector<float> in_[2], out_[2];
    const float* ins_[2] = {};
    float* outs_[2] = {};
};

}  // namespace vornelio::bench
