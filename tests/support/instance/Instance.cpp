/*
 * Drives one instrument instance through the effect record its entry point returns. The
 * constructor obtains that record, requests and audio go through its dispatcher and
 * processReplacing, and close ends its use, after which effect_ is null and nothing more may be
 * sent.
 */
#include "support/Instance.h"

#include <cstring>
#include <stdexcept>

namespace harness {

vst::MidiEventList midiEvents(const std::vector<Midi>& messages) {
    vst::MidiEventList events(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Midi& m = messages[i];
        // A short message is padded with zeros: {0xC0, 5} as the third message becomes 0xC0, 5, 0
        // at frame 2.
        events.add(static_cast<vst::int32>(i), m.size() > 0 ? m[0] : 0, m.size() > 1 ? m[1] : 0,
                   m.size() > 2 ? m[2] : 0);
    }
    return events;
}

Instance::Instance(const Entry& entry, vst::AudioMasterCallback host) : loop_(entry.loop) {
    if (entry.main == nullptr) {
        throw std::runtime_error("no entry point");
    }
    effect_ = entry.main(host);
    if (effect_ == nullptr) {
        throw std::runtime_error("main returned no instance");
    }
}

vst::intptr Instance::close() {
    if (effect_ == nullptr) {
        return 0;
    }
    const vst::intptr answer = dispatch(vst::effClose);
    // Cleared so that the destructor's own close, after an explicit one, sends nothing.
    effect_ = nullptr;
    return answer;
}

vst::intptr Instance::sendMidi(const std::vector<Midi>& messages) const {
    vst::MidiEventList events = midiEvents(messages);
    return send(events);
}

void Instance::play(const std::vector<float>& in0, std::vector<float>& out0, std::vector<float>& out1,
                    const std::vector<float>& in1) const {
    out0.assign(in0.size(), -7.0f);
    out1.assign(in0.size(), -7.0f);
    // The interface takes non-const pointers, hence the casts.
    float* inputs[2] = {const_cast<float*>(in0.data()),
                        in1.empty() ? nullptr : const_cast<float*>(in1.data())};
    float* outputs[2] = {out0.data(), out1.data()};
    effect_->processReplacing(effect_, inputs, outputs, static_cast<vst::int32>(in0.size()));
}

std::string Instance::text(vst::int32 opcode, vst::int32 index, vst::intptr value) const {
    char buffer[256];
    // With the buffer zeroed, a request that writes nothing yields an empty string.
    std::memset(buffer, 0, sizeof(buffer));
    dispatch(opcode, index, value, buffer);
    return buffer;
}

const vornelio::LoopState& Instance::loop() const {
    if (loop_ == nullptr) {
        throw std::logic_error("the loop state of a loaded module cannot be seen");
    }
    return *loop_(effect_);
}

}  // namespace harness
