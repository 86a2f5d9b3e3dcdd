// Host sessions against the instrument linked into the fuzzer, with the loop state in view.
#include "HostSession.h"
#include "plugin/LoopInstrument.h"

namespace {

// What the module's entry point does: ask the host for its version, then build the instance.
vst::AEffect* openLinked(vst::AudioMasterCallback host) {
    if (host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    vornelio::LoopInstrument* instrument = vornelio::LoopInstrument::create(host);
    return instrument != nullptr ? instrument->getAeffect() : nullptr;
}

const vornelio::LoopState* loopOf(vst::AEffect* effect) {
    return &static_cast<vornelio::LoopInstrument*>(static_cast<vst::AudioEffect*>(effect->object))
                ->core().loop();
}

const fuzz::Target kLinked{openLinked, loopOf};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    fuzz::HostSession(kLinked, in).run();
    return 0;
}
