/*
 * Connects the C function pointers of the AEffect record to the virtual operations of the instance
 * that contains the record. The constructor fills the record with the entries and the instance's
 * own address; a host call lands in an entry, which recovers the instance and forwards to it.
 * Opcodes pass through the virtual dispatcher, which picks the operation and unpacks its
 * arguments. effClose destroys the instance and the record with it, so it must be the host's last
 * call.
 */
#include "vst/AudioEffect.h"

#include <cstring>

namespace vst {

namespace {

// The cast must name AudioEffect, the type the constructor stored as void*; casting straight to a
// derived class would skip any pointer adjustment. A null record or a null object field gives
// null.
AudioEffect* instanceOf(AEffect* effect) noexcept {
    return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

// The record's entries. Each finds the instance through the record's object field. No exception may
// leave them: an escaping exception would unwind into the host.

intptr VST_CALL dispatcherEntry(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr,
                                float opt) {
    AudioEffect* instance = instanceOf(effect);
    if (instance == nullptr) {
        return 0;
    }
    try {
        // The request runs first, so close() still sees the whole derived object. The delete
        // requires an instance made with new and goes through the virtual destructor; effect
        // points into freed memory afterwards.
        if (opcode == effClose) {
            instance->dispatcher(opcode, index, value, ptr, opt);
            delete instance;
            return 1;
        }
        return instance->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void VST_CALL processEntry(AEffect* effect, float** inputs, float** outputs, int32 sampleFrames) {
    if (AudioEffect* instance = instanceOf(effect)) {
        try {
            instance->process(inputs, outputs, sampleFrames);
        } catch (...) {
        }
    }
}

void VST_CALL processReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32 sampleFrames) {
    if (AudioEffect* instance = instanceOf(effect)) {
        try {
            instance->processReplacing(inputs, outputs, sampleFrames);
        } catch (...) {
        }
    }
}

void VST_CALL setParameterEntry(AEffect* effect, int32 index, float value) {
    if (AudioEffect* instance = instanceOf(effect)) {
        try {
            instance->setParameter(index, value);
        } catch (...) {
        }
    }
}

float VST_CALL getParameterEntry(AEffect* effect, int32 index) {
    if (AudioEffect* instance = instanceOf(effect)) {
        try {
            return instance->getParameter(index);
        } catch (...) {
        }
    }
    // Reached without an instance and also after a swallowed exception.
    return 0.0f;
}

}  // namespace

AudioEffect::AudioEffect(AudioMasterCallback audioMaster, int32 numPrograms, int32 numParams) noexcept
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
    // Must come before the assignments: it leaves every field not set below at zero, among them
    // flags and processDoubleReplacing.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatcherEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    // Defaults that a derived constructor may overwrite, since it runs after this one.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
}

intptr AudioEffect::callHost(int32 opcode, int32 index, intptr value, void* ptr, float opt) noexcept {
    if (audioMaster == nullptr) {
        return 0;
    }
    return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

intptr AudioEffect::dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    switch (opcode) {
        case effOpen: open(); return 0;
        case effClose: close(); return 0;
        case effSetProgram:
            // The check is made on the pointer-sized value before it is narrowed: with 64-bit
            // pointers 4294967296 would otherwise become program 0. A number out of range changes
            // nothing, and the answer is 0 either way.
            if (value >= 0 && value < numPrograms) {
                setProgram(static_cast<int32>(value));
            }
            return 0;
        case effGetProgram: return getProgram();
        case effSetProgramName: setProgramName(static_cast<char*>(ptr)); return 0;
        case effGetProgramName: getProgramName(static_cast<char*>(ptr)); return 0;
        case effGetParamLabel: getParameterLabel(index, static_cast<char*>(ptr)); return 0;
        case effGetParamDisplay: getParameterDisplay(index, static_cast<char*>(ptr)); return 0;
        case effGetParamName: getParameterName(index, static_cast<char*>(ptr)); return 0;
        // The rate travels in opt, the block size in value.
        case effSetSampleRate: setSampleRate(opt); return 0;
        case effSetBlockSize: setBlockSize(static_cast<int32>(value)); return 0;
        case effMainsChanged:
            if (value != 0) {
                resume();
            } else {
                suspend();
            }
            return 0;
        case effIdentify: return kEffectIdentify;
        default: return 0;  // the VU meter, the editor, chunks and every unknown opcode
    }
}

}  // namespace vst
