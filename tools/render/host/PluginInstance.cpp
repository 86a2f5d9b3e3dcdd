/*
 * Turns calls on a plug-in instance into opcodes sent through the dispatcher of its AEffect
 * record, and into direct calls of the record's parameter and audio functions. Construction opens
 * the instance and destruction suspends and closes it, while resumed_ remembers whether processing
 * is on. Events for a block go in through processEvents before processBlock renders its audio.
 */
#include "PluginInstance.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "vst/HostAbi.h"

namespace render {

PluginInstance::PluginInstance(vst::AEffect* effect) : effect_(effect) { dispatch(vst::effOpen); }

PluginInstance::~PluginInstance() {
    // An instance that is still on has to be switched off before effClose, after which the record
    // may no longer be used.
    suspend();
    dispatch(vst::effClose);
}

vst::intptr PluginInstance::dispatch(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                                     float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string PluginInstance::text(vst::int32 opcode, vst::int32 index) {
    // Plug-ins are known to write past the sizes the interface promises; give them room and make sure
    // the text ends.
    std::array<char, 512> buffer{};
    // The return value is ignored: a plug-in that does not answer leaves the zeroed buffer, which
    // reads as an empty text.
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

std::string PluginInstance::effectName() {
    std::string name = text(vst::effGetEffectName, 0);
    return name.empty() ? text(vst::effGetProductString, 0) : name;
}

std::string PluginInstance::parameterName(int index) { return text(vst::effGetParamName, index); }

std::string PluginInstance::vendorString() { return text(vst::effGetVendorString, 0); }

std::string PluginInstance::parameterText(int index) { return text(vst::effGetParamDisplay, index); }

std::string PluginInstance::parameterLabel(int index) { return text(vst::effGetParamLabel, index); }

float PluginInstance::parameterValue(int index) {
    return effect_->getParameter != nullptr ? effect_->getParameter(effect_, index) : 0.0f;
}

std::string PluginInstance::outputName(int index) {
    vst::VstPinProperties properties{};
    // Zero means that the plug-in gave no properties for this output.
    if (dispatch(vst::effGetOutputProperties, index, 0, &properties) == 0) {
        return {};
    }
    // Ends the text even if the plug-in filled the whole label.
    properties.label[sizeof properties.label - 1] = '\0';
    return properties.label;
}

std::string PluginInstance::programName(int index) {
    std::array<char, 512> buffer{};
    if (dispatch(vst::effGetProgramNameIndexed, index, 0, buffer.data()) == 0) {
        return {};
    }
    buffer.back() = '\0';
    return buffer.data();
}

void PluginInstance::setSampleRate(float sampleRate) {
    // The rate travels in the float argument, whereas the block size goes in the integer value.
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
}

void PluginInstance::setBlockSize(int blockSize) { dispatch(vst::effSetBlockSize, 0, blockSize); }

void PluginInstance::connectInput(int index, bool connected) {
    dispatch(vst::effConnectInput, index, connected ? 1 : 0);
}

void PluginInstance::setProgram(int program) { dispatch(vst::effSetProgram, 0, program); }

void PluginInstance::setParameter(int index, float value) {
    if (effect_->setParameter != nullptr) {
        effect_->setParameter(effect_, index, value);
    }
}

// resumed_ makes a repeated call harmless and keeps the on and off opcodes paired. The mains are
// switched on before processing starts; suspend() undoes the two in reverse order.
void PluginInstance::resume() {
    if (!resumed_) {
        dispatch(vst::effMainsChanged, 0, 1);
        dispatch(vst::effStartProcess);
        resumed_ = true;
    }
}

void PluginInstance::suspend() {
    if (resumed_) {
        dispatch(vst::effStopProcess);
        dispatch(vst::effMainsChanged, 0, 0);
        resumed_ = false;
    }
}

void PluginInstance::processEvents(vst::VstEvents* events) { dispatch(vst::effProcessEvents, 0, 0, events); }

void PluginInstance::processBlock(float** inputs, float** outputs, int frames) {
    // Both the flag and the function pointer are required before the replacing call is used.
    if ((effect_->flags & vst::effFlagsCanReplacing) != 0 && effect_->processReplacing != nullptr) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
        return;
    }
    // An old plug-in that only accumulates into its outputs: start every block from silence.
    for (int channel = 0; channel < numOutputs(); ++channel) {
        std::fill_n(outputs[channel], frames, 0.0f);
    }
    // With neither function present, the block stays silent.
    if (effect_->process != nullptr) {
        effect_->process(effect_, inputs, outputs, frames);
    }
}

}  // namespace render
