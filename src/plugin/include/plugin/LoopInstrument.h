// The instrument as the host sees it: it wires the loop engine and the parameter values to the VST 2
// base layer and answers the identity, capability and pin requests. It holds no DSP of its own.
#pragma once

#include "loop/LoopEngine.h"
#include "loop/SubnormalFlush.h"
#include "programs/ProgramBank.h"
#include "vst/AudioEffectX.h"

#include <cstdint>
#include <memory>

namespace vornelio {

class LoopInstrument : public vst::AudioEffectX {
public:
    // Builds a complete instance, or returns null if its memory cannot be had. Never throws.
    static LoopInstrument* create(vst::AudioMasterCallback audioMaster) noexcept;

    // Audio thread.
    void process(float** inputs, float** outputs, vst::int32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs,
                          vst::int32 sampleFrames) VORNELIO_NONBLOCKING override;
    vst::int32 processEvents(vst::VstEvents* events) override;

    // Any host thread; the engine picks the values up at its next block.
    void setParameter(vst::int32 index, float value) override;
    float getParameter(vst::int32 index) override;

    // Programs and parameter texts, forwarded to the bank.
    void setProgram(vst::int32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(vst::int32 index, char* label) override;
    void getParameterDisplay(vst::int32 index, char* text) override;
    void getParameterName(vst::int32 index, char* text) override;
    bool getProgramNameIndexed(vst::int32 category, vst::int32 index, char* text) override;
    bool copyProgram(vst::int32 destination) override;

    void resume() override;
    bool connectInput(vst::int32 index, bool state) override;
    bool getOutputProperties(vst::int32 index, vst::VstPinProperties* properties) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    vst::int32 getVendorVersion() override;
    vst::int32 canDo(char* text) override;

    const LoopEngine& engine() const noexcept { return engine_; }

private:
    explicit LoopInstrument(vst::AudioMasterCallback audioMaster) noexcept;

    // The host passes a second input buffer only after it has connected input 1.
    bool secondInputConnected = false;
    // The control bits that flush subnormals during a block, asked of the processor once, here.
    std::uint32_t subnormalFlush = subnormalFlushBits();
    LoopEngine engine_;
    // Declared after the engine so that it is released first, as the instance is taken apart.
    std::unique_ptr<ProgramBank> bank;
};

}  // namespace vornelio
