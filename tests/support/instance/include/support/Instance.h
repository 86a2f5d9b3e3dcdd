// One instance of the instrument, driven as a host drives it: through main and the record's entries
// only. The same driver serves the instrument linked into the test program (support/LinkedInstrument.h)
// and the built module loaded as a host loads it (support/LoadedModule.h); only the linked instrument
// also lets the test look at its loop state. Every call runs on the test's thread.
#pragma once

#include <string>
#include <vector>

#include "host/VstHost.h"
#include "vst/MidiEventList.h"
#include "vst/VstAbi.h"

namespace vornelio {
struct LoopState;
}

namespace harness {

using EntryPoint = vst::AEffect*(VST_CALL*)(vst::AudioMasterCallback);
using LoopView = const vornelio::LoopState* (*)(vst::AEffect* effect);

// How a test reaches the instrument: the entry point a host calls and, for an instrument linked into the
// test, how to see an instance's loop state (null for the loaded module, whose state cannot be seen).
struct Entry {
    EntryPoint main = nullptr;
    LoopView loop = nullptr;
};

// A host that answers the version request and ignores everything else.
using hosting::quietHost;

// A MIDI message of up to three bytes; missing bytes count as 0.
using Midi = std::vector<unsigned char>;

// The messages as one block of events, message i at frame i.
vst::MidiEventList midiEvents(const std::vector<Midi>& messages);

class Instance {
public:
    // Calls the entry's main with `host`. Throws std::runtime_error when it gives no instance.
    Instance(const Entry& entry, vst::AudioMasterCallback host);
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst::AEffect* effect() const { return effect_; }
    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void setParameter(vst::int32 index, float value) const { effect_->setParameter(effect_, index, value); }

    // effClose, once: answers what the instrument answered, or 0 when the instance is closed already.
    vst::intptr close();

    // One block of events through effProcessEvents.
    vst::intptr send(vst::MidiEventList& events) const {
        return dispatch(vst::effProcessEvents, 0, 0, events.get());
    }
    // One block of MIDI messages (see midiEvents) through effProcessEvents.
    vst::intptr sendMidi(const std::vector<Midi>& messages) const;

    // Runs processReplacing on one block of in0's length; an empty in1 means the host passes a single
    // input buffer (the second entry of the input array is null). The outputs are filled with -7 first, so
    // that a sample the instrument leaves unwritten shows.
    void play(const std::vector<float>& in0, std::vector<float>& out0, std::vector<float>& out1,
              const std::vector<float>& in1 = {}) const;

    // The text a request writes into a zeroed buffer of 256 bytes.
    std::string text(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0) const;

    // The loop state, for an instance of the linked instrument; read it only between calls. Throws
    // std::logic_error for the loaded module (see seesLoop).
    const vornelio::LoopState& loop() const;
    bool seesLoop() const { return loop_ != nullptr; }

private:
    vst::AEffect* effect_ = nullptr;
    LoopView loop_ = nullptr;
};

}  // namespace harness
