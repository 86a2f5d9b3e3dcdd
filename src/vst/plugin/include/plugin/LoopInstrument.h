// The instrument as a VST 2 host sees it: a thin adapter over the instrument core. It answers the
// dispatcher from the core, fits the core's texts into the host's buffers, turns the host's event records
// into MIDI messages and applies each at once, as the events of a block arrive, and runs the block's audio
// without events. It holds no DSP and no state of the instrument's own.
#pragma once

#include <memory>

#include "instrument/InstrumentCore.h"
#include "vst/AudioEffectX.h"

namespace vornelio {

class LoopInstrument : public vst::AudioEffectX {
public:
    // Builds a complete instance, or returns null if its memory cannot be had. Never throws.
    static LoopInstrument* create(vst::AudioMasterCallback audioMaster) noexcept;

    // Audio thread.
    void processReplacing(float** inputs, float** outputs,
                          vst::int32 sampleFrames) VORNELIO_NONBLOCKING override;
    vst::int32 processEvents(vst::VstEvents* events) VORNELIO_NONBLOCKING override;

    // Any host thread; the core picks the values up at its next block.
    void setParameter(vst::int32 index, float value) override;
    float getParameter(vst::int32 index) override;

    // Programs and parameter texts.
    void setProgram(vst::int32 program) override;
    vst::int32 getProgram() override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(vst::int32 index, char* label) override;
    void getParameterDisplay(vst::int32 index, char* text) override;
    void getParameterName(vst::int32 index, char* text) override;
    bool getProgramNameIndexed(vst::int32 category, vst::int32 index, char* text) override;
    bool copyProgram(vst::int32 destination) override;

    // Switching on, the input connection and what the instrument says of itself.
    void resume() override;
    bool connectInput(vst::int32 index, bool state) override;
    bool getOutputProperties(vst::int32 index, vst::VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    vst::int32 getVendorVersion() override;
    vst::int32 canDo(char* text) override;

    InstrumentCore& core() noexcept { return *core_; }
    const InstrumentCore& core() const noexcept { return *core_; }

private:
    explicit LoopInstrument(vst::AudioMasterCallback audioMaster) noexcept;

    std::unique_ptr<InstrumentCore> core_;
};

}  // namespace vornelio
