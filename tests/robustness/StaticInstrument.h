// An instance of the instrument linked into the test program, driven through its AEffect record as a
// host drives it, with a read-only view of its loop state for the checks.
#pragma once

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "plugin/LoopInstrument.h"
#include "vst/VstAbi.h"

namespace robustness {

// A host that answers the version request and ignores everything else.
inline vst::intptr VST_CALL quietHost(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*,
                                      float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

using Midi = std::array<unsigned char, 3>;

// A VstEvents block of MIDI events, built ahead of the request that delivers it.
class EventBlock {
public:
    explicit EventBlock(const std::vector<Midi>& messages)
        : events_(messages.size()),
          block_(sizeof(vst::VstEvents) + messages.size() * sizeof(vst::VstEvent*)) {
        auto* header = get();
        header->numEvents = static_cast<vst::int32>(messages.size());
        vst::VstEvent** list = header->events;  // as many entries as were allocated, not the declared two
        for (std::size_t i = 0; i < messages.size(); ++i) {
            events_[i].type = vst::kVstMidiType;
            events_[i].byteSize = sizeof(vst::VstMidiEvent);
            std::memcpy(events_[i].midiData, messages[i].data(), 3);
            list[i] = reinterpret_cast<vst::VstEvent*>(&events_[i]);
        }
    }
    vst::VstEvents* get() { return reinterpret_cast<vst::VstEvents*>(block_.data()); }

private:
    std::vector<vst::VstMidiEvent> events_;
    std::vector<unsigned char> block_;
};

class StaticInstrument {
public:
    StaticInstrument() {
        vornelio::LoopInstrument* instrument = vornelio::LoopInstrument::create(quietHost);
        if (instrument == nullptr) {
            throw std::runtime_error("no instance");
        }
        effect_ = instrument->getAeffect();
    }
    ~StaticInstrument() { dispatch(vst::effClose); }
    StaticInstrument(const StaticInstrument&) = delete;
    StaticInstrument& operator=(const StaticInstrument&) = delete;

    vst::AEffect* effect() const { return effect_; }
    const vornelio::LoopState& loop() const {
        return static_cast<vornelio::LoopInstrument*>(static_cast<vst::AudioEffect*>(effect_->object))
            ->core().loop();
    }

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void setParameter(vst::int32 index, float value) const { effect_->setParameter(effect_, index, value); }

    // One block of MIDI events through effProcessEvents.
    vst::intptr midi(const std::vector<Midi>& messages) const;

    // One block through processReplacing; the input array holds in0 and, if given, in1.
    void play(const std::vector<float>& in0, std::vector<float>& out0, std::vector<float>& out1,
              const std::vector<float>& in1 = {}) const {
        out0.assign(in0.size(), 0.0f);
        out1.assign(in0.size(), 0.0f);
        float* inputs[2] = {const_cast<float*>(in0.data()),
                            in1.empty() ? nullptr : const_cast<float*>(in1.data())};
        float* outputs[2] = {out0.data(), out1.data()};
        effect_->processReplacing(effect_, inputs, outputs, static_cast<vst::int32>(in0.size()));
    }

private:
    vst::AEffect* effect_ = nullptr;
};

inline vst::intptr StaticInstrument::midi(const std::vector<Midi>& messages) const {
    EventBlock block(messages);
    return dispatch(vst::effProcessEvents, 0, 0, block.get());
}

// Every field of the loop state and the loop's content, bit for bit, are the same.
inline bool sameLoop(const StaticInstrument& a, const StaticInstrument& b) {
    const vornelio::LoopState& x = a.loop();
    const vornelio::LoopState& y = b.loop();
    return x.recordGain == y.recordGain && x.playPos == y.playPos && x.markPos == y.markPos &&
           x.loopLength == y.loopLength && x.recording == y.recording && x.reverse == y.reverse &&
           x.octaveDown == y.octaveDown && x.channels == y.channels &&
           x.loopBuffer.size() == y.loopBuffer.size() && x.loopBuffer.size() == x.loopLength &&
           std::memcmp(x.loopBuffer.data(), y.loopBuffer.data(), sizeof(float) * x.loopBuffer.size()) == 0;
}

}  // namespace robustness
