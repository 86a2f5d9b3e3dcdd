#include "support/LinkedInstrument.h"

#include <cstring>

#include "plugin/LoopInstrument.h"

namespace harness {

namespace {

// The module's entry point does exactly this (src/vst/plugin/entry.cpp); that file itself cannot be linked
// into a program, since it exports the function under the name main.
vst::AEffect* VST_CALL linkedMain(vst::AudioMasterCallback host) {
    if (host == nullptr || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    vornelio::LoopInstrument* instrument = vornelio::LoopInstrument::create(host);
    return instrument != nullptr ? instrument->getAeffect() : nullptr;
}

const vornelio::LoopState* loopOf(vst::AEffect* effect) {
    return &static_cast<vornelio::LoopInstrument*>(static_cast<vst::AudioEffect*>(effect->object))
                ->core()
                .loop();
}

}  // namespace

Entry linkedEntry() { return {linkedMain, loopOf}; }

bool sameLoop(const Instance& a, const Instance& b) {
    const vornelio::LoopState& x = a.loop();
    const vornelio::LoopState& y = b.loop();
    return x.recordGain == y.recordGain && x.playPos == y.playPos && x.markPos == y.markPos &&
           x.loopLength == y.loopLength && x.recording == y.recording && x.reverse == y.reverse &&
           x.octaveDown == y.octaveDown && x.channels == y.channels &&
           x.loopBuffer.size() == y.loopBuffer.size() && x.loopBuffer.size() == x.loopLength &&
           std::memcmp(x.loopBuffer.data(), y.loopBuffer.data(), sizeof(float) * x.loopBuffer.size()) == 0;
}

}  // namespace harness
