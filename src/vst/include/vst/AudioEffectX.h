// The extended base: the requests of the second interface version (events, pins, identity texts,
// capabilities, program lists) with their default answers.
#pragma once

#include "vst/AudioEffect.h"

namespace vst {

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt) override;

    virtual int32 processEvents(VstEvents* /*events*/) { return 0; }
    virtual bool canParameterBeAutomated(int32 /*index*/) { return true; }
    virtual bool string2parameter(int32 /*index*/, char* /*text*/) { return false; }
    virtual int32 getNumCategories() { return 1; }
    virtual bool getProgramNameIndexed(int32 /*category*/, int32 /*index*/, char* /*text*/) { return false; }
    virtual bool copyProgram(int32 /*destination*/) { return false; }
    virtual bool getInputProperties(int32 /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(int32 /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool connectInput(int32 /*index*/, bool /*state*/) { return true; }
    virtual bool connectOutput(int32 /*index*/, bool /*state*/) { return true; }
    virtual int32 getPlugCategory() {
        return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
    }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32 getVendorVersion() { return 0; }
    virtual int32 canDo(char* /*text*/) { return 0; }
    virtual int32 getVstVersion() { return 2; }

protected:
    // Asks the host to deliver MIDI events to this instance.
    void wantEvents() noexcept { callHost(audioMasterWantMidi, 0, 1, nullptr, 0.0f); }
};

}  // namespace vst
