#include "plugin/LoopInstrument.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace vornelio {

namespace {

constexpr char kEffectName[] = "VornelioVSTi";
constexpr char kVendorName[] = "Vornelio";
constexpr char kProductName[] = "VornelioVSTi Feedback Loop Instrument";
constexpr vst::int32 kUniqueId = vst::fourCharCode('V', 'r', 'n', 'l');

// Copies a constant text with its terminator. The host's buffer is at least kVstMaxNameLen bytes.
template <std::size_t N>
bool copyText(char* destination, const char (&text)[N]) noexcept {
    static_assert(N <= vst::kVstMaxNameLen);
    if (destination != nullptr) {
        std::memcpy(destination, text, N);
    }
    return true;
}

}  // namespace

LoopInstrument::LoopInstrument(vst::AudioMasterCallback audioMaster) noexcept
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = vst::effFlagsCanReplacing | vst::effFlagsIsSynth;
    cEffect.uniqueID = kUniqueId;
}

LoopInstrument* LoopInstrument::create(vst::AudioMasterCallback audioMaster) noexcept {
    std::unique_ptr<LoopInstrument> instrument(new (std::nothrow) LoopInstrument(audioMaster));
    if (!instrument || !instrument->engine_.initLoop()) {
        return nullptr;
    }
    return instrument.release();
}

LoopParams LoopInstrument::currentValues() const noexcept {
    return {feedback.load(std::memory_order_relaxed), loopMix.load(std::memory_order_relaxed),
            dryMix.load(std::memory_order_relaxed)};
}

// The accumulating entry does nothing: the host's output buffers keep what they held.
void LoopInstrument::process(float**, float**, vst::int32) {}

void LoopInstrument::processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) {
    const vst::int32 channels = secondInputConnected ? 2 : 1;
    // A host may give an instrument no audio input at all; a missing input plays as silence.
    const float* in[2] = {inputs != nullptr ? inputs[0] : nullptr,
                          inputs != nullptr && channels == 2 ? inputs[1] : nullptr};
    float* out[2] = {outputs[0], outputs[1]};
    engine_.processBlock(in, out, channels, sampleFrames, currentValues());
}

vst::int32 LoopInstrument::processEvents(vst::VstEvents* events) {
    if (events == nullptr) {
        return 1;
    }
    for (vst::int32 i = 0; i < events->numEvents; ++i) {
        const vst::VstEvent* event = events->events[i];
        if (event == nullptr || event->type != vst::kVstMidiType) {
            continue;
        }
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        const std::int32_t status = static_cast<unsigned char>(midi->midiData[0]) & 0xF0;
        engine_.handleMidiMessage(status, static_cast<std::int8_t>(midi->midiData[1]),
                                  static_cast<std::int8_t>(midi->midiData[2]));
    }
    return 1;
}

void LoopInstrument::setParameter(vst::int32 index, float value) {
    switch (index) {
        case kFeedback: feedback.store(value, std::memory_order_relaxed); break;
        case kLoopMix: loopMix.store(value, std::memory_order_relaxed); break;
        case kDryMix: dryMix.store(value, std::memory_order_relaxed); break;
        default: break;
    }
}

float LoopInstrument::getParameter(vst::int32 index) {
    switch (index) {
        case kFeedback: return feedback.load(std::memory_order_relaxed);
        case kLoopMix: return loopMix.load(std::memory_order_relaxed);
        case kDryMix: return dryMix.load(std::memory_order_relaxed);
        default: return 0.0f;
    }
}

// Switching on only asks for MIDI; the loop, its position and the programs stay as they are.
void LoopInstrument::resume() { wantEvents(); }

bool LoopInstrument::connectInput(vst::int32 index, bool state) {
    if (index == 1) {
        secondInputConnected = state;
    }
    return true;
}

bool LoopInstrument::getOutputProperties(vst::int32 index, vst::VstPinProperties* properties) {
    if (index != 0 && index != 1) {
        return false;
    }
    if (properties != nullptr) {
        std::snprintf(properties->label, sizeof(properties->label), "Vstx %1d", index + 1);
        properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    }
    return true;
}

bool LoopInstrument::getEffectName(char* name) { return copyText(name, kEffectName); }

bool LoopInstrument::getVendorString(char* text) { return copyText(text, kVendorName); }

bool LoopInstrument::getProductString(char* text) { return copyText(text, kProductName); }

vst::int32 LoopInstrument::getVendorVersion() { return 1; }

vst::int32 LoopInstrument::canDo(char* text) {
    if (text == nullptr) {
        return -1;
    }
    return std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1
                                                                                                       : -1;
}

}  // namespace vornelio
