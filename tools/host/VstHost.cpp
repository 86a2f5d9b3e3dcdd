/*
 * Looks up a plug-in's entry, main before VSTPluginMain, and tests what that entry returned;
 * isVstEffect checks for null first because its other two tests read the record.
 */
#include "host/VstHost.h"

namespace hosting {

VstEntry findVstEntry(const Module& module) {
    for (const char* name : {"main", "VSTPluginMain"}) {
        if (const VstEntry entry = functionEntry<VstEntry>(module, name)) {
            return entry;
        }
    }
    return nullptr;
}

bool isVstEffect(const vst::AEffect* effect) {
    return effect != nullptr && effect->magic == vst::kEffectMagic && effect->dispatcher != nullptr;
}

vst::intptr VST_CALL quietHost(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*, float) {
    return opcode == vst::audioMasterVersion ? kHostVstVersion : 0;
}

}  // namespace hosting
