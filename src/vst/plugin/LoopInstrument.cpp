/*
 * Adapts the host's requests to an InstrumentCore, which keeps the programs, the parameters and
 * the sound processing. The methods mostly forward to core_, while this layer checks indexes for
 * the text requests and keeps texts within the host's buffers. Instances must come from create(),
 * because the methods use core_ without testing it for null.
 */
#include "plugin/LoopInstrument.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "vst/HostText.h"

namespace vornelio {

namespace {

constexpr char kEffectName[] = "VornelioVSTi";
constexpr char kVendorName[] = "Vornelio";
constexpr char kProductName[] = "VornelioVSTi Feedback Loop Instrument";
constexpr vst::int32 kUniqueId = vst::fourCharCode('V', 'r', 'n', 'l');

// The host's buffer for a parameter's label: the interface promises 8 bytes; ours needs 2.
constexpr std::size_t kLabelCapacity = vst::kVstMaxShortLabelLen;

}  // namespace

// Runs after the base constructor and replaces its defaults. effFlagsIsSynth also makes the
// inherited getPlugCategory answer kPlugCategSynth.
LoopInstrument::LoopInstrument(vst::AudioMasterCallback audioMaster) noexcept
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = vst::effFlagsCanReplacing | vst::effFlagsIsSynth;
    cEffect.uniqueID = kUniqueId;
}

// Builds the instance and its core, or returns null if either cannot be made; the unique_ptr then
// frees the half-built instance. On success release() gives up ownership, and the instance lives
// until the effClose entry deletes it.
LoopInstrument* LoopInstrument::create(vst::AudioMasterCallback audioMaster) noexcept {
    std::unique_ptr<LoopInstrument> instrument(new (std::nothrow) LoopInstrument(audioMaster));
    if (!instrument) {
        return nullptr;
    }
    instrument->core_ = InstrumentCore::create();
    if (!instrument->core_) {
        return nullptr;
    }
    return instrument.release();
}

void LoopInstrument::processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) {
    core_->process(inputs, outputs, sampleFrames);
}

// Hands the MIDI events to the core in list order and answers 1 in every case. A count of zero or
// less skips the loop.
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
        // The cast is valid only after the type check above, since other event types do not have
        // the MIDI layout.
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        // Where char is signed, the status byte 0x90 reads as -112; the cast restores 144 before
        // it can be widened.
        core_->handleMidi(static_cast<std::uint8_t>(midi->midiData[0]),
                          static_cast<std::uint8_t>(midi->midiData[1]),
                          static_cast<std::uint8_t>(midi->midiData[2]));
    }
    return 1;
}

void LoopInstrument::setParameter(vst::int32 index, float value) { core_->setParameter(index, value); }

float LoopInstrument::getParameter(vst::int32 index) { return core_->parameter(index); }

void LoopInstrument::setProgram(vst::int32 program) { core_->selectProgram(program); }

vst::int32 LoopInstrument::getProgram() { return core_->currentProgram(); }

void LoopInstrument::setProgramName(char* name) {
    if (name != nullptr) {
        // The view points into the host's memory and is good only during this call. The limit
        // bounds the read when the name has no terminator.
        core_->renameProgram(vst::hostText(name, kMaxProgramNameLength));
    }
}

void LoopInstrument::getProgramName(char* name) {
    // Leaves room for 23 characters and the terminator; a null buffer is handled by copyHostText.
    vst::copyHostText(name, core_->programName(core_->currentProgram()), vst::kVstMaxProgNameLen);
}

// An invalid index leaves the host's buffer untouched, whereas getParameterDisplay empties it.
void LoopInstrument::getParameterLabel(vst::int32 index, char* label) {
    if (ProgramBank::isValidParameter(index)) {
        vst::copyHostText(label, InstrumentCore::parameterLabel(index), kLabelCapacity);
    }
}

void LoopInstrument::getParameterDisplay(vst::int32 index, char* text) {
    if (text == nullptr) {
        return;
    }
    // Emptied first, so an invalid index shows as an empty text and not as the buffer's earlier
    // content.
    text[0] = '\0';
    if (ProgramBank::isValidParameter(index)) {
        // The capacity of nine takes eight characters and the terminator, the length of a value
        // text.
        vst::copyHostText(text, core_->parameterText(index), vst::kVstMaxParamStrLen);
    }
}

void LoopInstrument::getParameterName(vst::int32 index, char* text) {
    if (ProgramBank::isValidParameter(index)) {
        vst::copyHostText(text, InstrumentCore::parameterName(index), vst::kVstMaxParamStrLen);
    }
}

bool LoopInstrument::getProgramNameIndexed(vst::int32, vst::int32 index, char* text) {
    // The category is not looked at. Without a buffer nothing is written, but the answer still says
    // whether the program exists.
    if (!ProgramBank::isValidProgram(index)) {
        return false;
    }
    vst::copyHostText(text, core_->programName(index), vst::kVstMaxProgNameLen);
    return true;
}

bool LoopInstrument::copyProgram(vst::int32 destination) { return core_->copyProgram(destination); }

// Switching on asks for MIDI and lets the core make what its blocks will need; the loop, its position and
// the programs stay as they are.
void LoopInstrument::resume() {
    // sampleRate is the base's member, 44100 until another rate is stored, so the rate should be
    // set before processing is switched on.
    core_->prepare({sampleRate});
    wantEvents();
}

bool LoopInstrument::connectInput(vst::int32 index, bool state) {
    // The host passes a second input buffer only after it has connected input 1.
    if (index == 1) {
        // Connecting input 1 selects two channels and disconnecting it returns to one. Index 0
        // changes nothing, as the first input is always counted.
        core_->setChannels(state ? 2 : 1);
    }
    return true;
}

bool LoopInstrument::getOutputProperties(vst::int32 index, vst::VstPinProperties* properties) {
    if (index != 0 && index != 1) {
        return false;
    }
    // Without a record to fill, the answer still says that the output exists.
    if (properties != nullptr) {
        // The label counts from one: index 0 gives "Vstx 1" and index 1 gives "Vstx 2". Apart from
        // the label and the flags, the host's record keeps its content.
        std::snprintf(properties->label, sizeof(properties->label), "Vstx %1d", index + 1);
        properties->flags = vst::kVstPinIsActive | vst::kVstPinIsStereo;
    }
    return true;
}

// Answers true even for a null buffer, into which copyHostText writes nothing.
bool LoopInstrument::getEffectName(char* name) {
    vst::copyHostText(name, kEffectName, vst::kVstMaxNameLen);
    return true;
}

bool LoopInstrument::getVendorString(char* text) {
    vst::copyHostText(text, kVendorName, vst::kVstMaxNameLen);
    return true;
}

bool LoopInstrument::getProductString(char* text) {
    vst::copyHostText(text, kProductName, vst::kVstMaxNameLen);
    return true;
}

vst::int32 LoopInstrument::getVendorVersion() { return 1; }

// The comparison is exact and case-sensitive. Any other text, and null, gets -1, a definite no,
// where the base's default of 0 leaves the question open.
vst::int32 LoopInstrument::canDo(char* text) {
    if (text == nullptr) {
        return -1;
    }
    return std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0 ? 1
                                                                                                       : -1;
}

}  // namespace vornelio
