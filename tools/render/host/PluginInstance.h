// One plug-in instance, driven through its AEffect record in the order a VST 2 host uses: open, sample
// rate and block size, input connections, switch on and start processing, then events and audio block
// by block, and at the end stop processing, switch off and close.
#pragma once

#include <string>

#include "vst/VstAbi.h"

namespace render {

class PluginInstance {
public:
    // Takes over the record that the module's entry point returned and opens the instance.
    explicit PluginInstance(vst::AEffect* effect);
    // Switches the instance off if it is on, then closes it; the record is invalid afterwards.
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    int numInputs() const { return effect_->numInputs; }
    int numOutputs() const { return effect_->numOutputs; }
    int numPrograms() const { return effect_->numPrograms; }
    int numParams() const { return effect_->numParams; }
    bool isSynth() const { return (effect_->flags & vst::effFlagsIsSynth) != 0; }
    vst::int32 uniqueId() const { return effect_->uniqueID; }
    vst::int32 version() const { return effect_->version; }

    // The name the plug-in gives itself, or its product text, or an empty text.
    std::string effectName();
    std::string vendorString();
    std::string parameterName(int index);
    std::string parameterText(int index);   // the value as the plug-in shows it
    std::string parameterLabel(int index);  // its unit, e.g. "dB"
    float parameterValue(int index);        // the value in 0..1
    std::string programName(int index);
    // The label the plug-in gives an output, or an empty text.
    std::string outputName(int index);

    void setSampleRate(float sampleRate);
    void setBlockSize(int blockSize);
    void connectInput(int index, bool connected);
    void setProgram(int program);
    void setParameter(int index, float value);

    // Switches on and tells the plug-in that processing starts; the reverse, when it is on.
    void resume();
    void suspend();

    // One block: the events that fall into it, then its audio. `outputs` must hold at least
    // numOutputs() channels of `frames` samples; they are overwritten.
    void processEvents(vst::VstEvents* events);
    void processBlock(float** inputs, float** outputs, int frames);

private:
    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
    std::string text(vst::int32 opcode, vst::int32 index);

    vst::AEffect* effect_;
    bool resumed_ = false;
};

}  // namespace render
