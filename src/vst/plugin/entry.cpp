// The module's only export. C++ reserves the name main for the program's entry, so the function has its
// own name here and is exported as "main": by an assembler label on ELF, by the module-definition file
// on Windows.
#include "plugin/LoopInstrument.h"

#if defined(_WIN32)
#define VORNELIO_ENTRY_NAME
#else
#define VORNELIO_ENTRY_NAME __asm__("main")
#endif

extern "C" __attribute__((visibility("default"))) vst::AEffect* VST_CALL
vornelioPluginMain(vst::AudioMasterCallback audioMaster) VORNELIO_ENTRY_NAME;

extern "C" vst::AEffect* VST_CALL vornelioPluginMain(vst::AudioMasterCallback audioMaster) {
    // Without a host there is no one to ask for its version.
    if (audioMaster == nullptr) {
        return nullptr;
    }
    if (audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    vornelio::LoopInstrument* instrument = vornelio::LoopInstrument::create(audioMaster);
    return instrument != nullptr ? instrument->getAeffect() : nullptr;
}
