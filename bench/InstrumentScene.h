// The instrument set up as a front-end sets it up, over the loop content, inputs and parameter values of
// a Scene of the engine's block, so that the instrument core's block and the VST 2 module's
// processReplacing can be measured against the engine's block on the same data.
#pragma once

#include <algorithm>
#include <memory>

#include "AudioScene.h"
#include "host/VstHost.h"
#include "plugin/LoopInstrument.h"

namespace vornelio::bench {

class InstrumentScene {
public:
    // The scene's loop (restored into the instrument before it is switched on), its channel count and
    // Dry Mix 0.5; in record mode the pedal is down and the gain has finished its ramp.
    explicit InstrumentScene(Scene& scene) : scene_(scene) {
        instrument_ = LoopInstrument::create(hosting::quietHost);
        if (instrument_ == nullptr) {
            return;
        }
        InstrumentCore& core = instrument_->core();
        core.setChannels(scene.channels);
        auto image = std::make_unique<LoopImage>();
        image->content = SampleBuffer::zeros(scene.state.loopLength);
        std::copy(scene.content.begin(), scene.content.end(), image->content.data());
        image->channels = scene.channels;
        core.restoreLoop(std::move(image));
        core.setParameter(kDryMix, 0.5f);
        effect()->dispatcher(effect(), vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        if (scene.mode == Mode::record) {
            // Through the block with events, which the instruction counter does not count.
            core.handleMidi(0xB0, 64, 127);
            while (core.loop().recordGain < 1.0f) {
                runCoreWithEvents();
            }
        }
    }
    ~InstrumentScene() {
        if (instrument_ != nullptr) {
            effect()->dispatcher(effect(), vst::effClose, 0, 0, nullptr, 0.0f);
        }
    }
    InstrumentScene(const InstrumentScene&) = delete;
    InstrumentScene& operator=(const InstrumentScene&) = delete;

    bool ready() const { return instrument_ != nullptr; }
    vst::AEffect* effect() { return instrument_->getAeffect(); }

    // One block of the scene's frames: the core's block without events, the sample-accurate block with
    // an empty event list, or processReplacing through the VST 2 record.
    void runCore() { instrument_->core().process(inputs(), outputs(), scene_.frames); }
    void runCoreWithEvents() { instrument_->core().process(inputs(), outputs(), scene_.frames, {}); }
    void runVst() { effect()->processReplacing(effect(), inputs(), outputs(), scene_.frames); }

private:
    float** inputs() {
        inputs_[0] = scene_.in[0].data();
        inputs_[1] = scene_.in[1].data();
        return inputs_;
    }
    float** outputs() {
        outputs_[0] = scene_.out[0].data();
        outputs_[1] = scene_.out[1].data();
        return outputs_;
    }

    Scene& scene_;
    LoopInstrument* instrument_ = nullptr;
    float* inputs_[2] = {};
    float* outputs_[2] = {};
};

}  // namespace vornelio::bench
