// The base of a VST 2 plug-in instance: it keeps the AEffect record that the host holds, the host
// callback and the base state (sample rate, block size), routes the record's entries to virtual
// operations, and answers every request that a plug-in does not handle itself. The current program is the
// plug-in's own: it keeps it where it keeps its programs.
#pragma once

#include "vst/VstAbi.h"

namespace vst {

class AudioEffect {
public:
    AudioEffect(AudioMasterCallback audioMaster, int32 numPrograms, int32 numParams) noexcept;
    virtual ~AudioEffect() = default;
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() noexcept { return &cEffect; }

    // Answers one request by opcode. effClose is answered here like any other; the record's entry then
    // destroys the instance.
    virtual intptr dispatcher(int32 opcode, int32 index, intptr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void setParameter(int32 /*index*/, float /*value*/) {}
    virtual float getParameter(int32 /*index*/) { return 0.0f; }
    virtual void process(float** /*inputs*/, float** /*outputs*/, int32 /*sampleFrames*/) {}
    virtual void processReplacing(float** /*inputs*/, float** /*outputs*/, int32 /*sampleFrames*/) {}

    virtual void setProgram(int32 /*program*/) {}
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) {
        if (name != nullptr) {
            *name = 0;
        }
    }
    virtual int32 getProgram() { return 0; }
    virtual void getParameterLabel(int32 /*index*/, char* /*label*/) {}
    virtual void getParameterDisplay(int32 /*index*/, char* /*text*/) {}
    virtual void getParameterName(int32 /*index*/, char* /*text*/) {}
    virtual void setSampleRate(float newRate) { sampleRate = newRate; }
    virtual void setBlockSize(int32 newSize) { blockSize = newSize; }
    virtual void suspend() {}
    virtual void resume() {}

protected:
    // Calls the host back; answers 0 when there is no host callback.
    intptr callHost(int32 opcode, int32 index, intptr value, void* ptr, float opt) noexcept;

    AudioMasterCallback audioMaster;
    AEffect cEffect;
    int32 numPrograms;
    int32 numParams;
    float sampleRate = 44100.0f;
    int32 blockSize = 1024;
    void* editor = nullptr;  // this plug-in has no editor window
};

}  // namespace vst
