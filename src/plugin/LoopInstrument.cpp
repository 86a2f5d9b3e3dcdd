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
    if (!instrument) {
        return nullptr;
    }
    // Every request needs the bank and every block the loop: without either there is no instance.
    instrument->bank = ProgramBank::create();
    if (!instrument->bank) {
        return nullptr;
    }
    instrument->setProgram(0);
    if (!instrument->engine_.initLoop()) {
        return nullptr;
    }
    return instrument.release();
}

// The accumulating entry does nothing: the host's output buffers keep what they held.
void LoopInstrument::process(float**, float**, vst::int32) {}

void LoopInstrument::processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) {
    // Subnormals are flushed for the whole block and the host's control state comes back on return.
    const ScopedSubnormalFlush flush(subnormalFlush);
    const vst::int32 channels = secondInputConnected ? 2 : 1;
    // A host may give an instrument no audio input at all; a missing input plays as silence.
    const float* in[2] = {inputs != nullptr ? inputs[0] : nullptr,
                          inputs != nullptr && channels == 2 ? inputs[1] : nullptr};
    float* out[2] = {outputs != nullptr ? outputs[0] : nullptr, outputs != nullptr ? outputs[1] : nullptr};
    // Without both output buffers there is nowhere to play: the block is skipped and the loop waits.
    const vst::int32 frames = out[0] != nullptr && out[1] != nullptr ? sampleFrames : 0;
    const ParameterValues values = bank->currentValues();
    engine_.processBlock(in, out, channels, frames, {values.feedback, values.loopMix, values.dryMix});
}

vst::int32 LoopInstrument::processEvents(vst::VstEvents* events) {
    if (events == nullptr) {
        return 1;
    }
    // The record declares two entries, but the host allocates as many as it sends: read them through a
    // plain pointer, not as the declared array.
    vst::VstEvent* const* list = events->events;
    for (vst::int32 i = 0; i < events->numEvents; ++i) {
        const vst::VstEvent* event = list[i];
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

void LoopInstrument::setParameter(vst::int32 index, float value) { bank->setParameter(index, value); }

float LoopInstrument::getParameter(vst::int32 index) { return bank->getParameter(index); }

void LoopInstrument::setProgram(vst::int32 program) {
    AudioEffectX::setProgram(program);
    bank->setProgram(program);
}

void LoopInstrument::setProgramName(char* name) { bank->setProgramName(name); }

void LoopInstrument::getProgramName(char* name) { bank->getProgramName(name); }

void LoopInstrument::getParameterLabel(vst::int32 index, char* label) {
    bank->getParameterLabel(index, label);
}

void LoopInstrument::getParameterDisplay(vst::int32 index, char* text) {
    bank->getParameterDisplay(index, text);
}

void LoopInstrument::getParameterName(vst::int32 index, char* text) { bank->getParameterName(index, text); }

bool LoopInstrument::getProgramNameIndexed(vst::int32 category, vst::int32 index, char* text) {
    // Without a buffer nothing is written, but the answer still says whether the program exists.
    if (text == nullptr) {
        return ProgramBank::isValidProgram(index);
    }
    return bank->getProgramNameIndexed(category, index, text);
}

bool LoopInstrument::copyProgram(vst::int32 destination) { return bank->copyProgram(destination); }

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
