// The instrument as the host sees it: it wires the loop engine and the parameter values to the VST 2
// base layer and answers the identity, capability and pin requests. It holds no DSP of its own.
#pragma once

#include <atomic>
#include <memory>

#include "loop/LoopEngine.h"
#include "vst/AudioEffectX.h"

namespace vornelio {

inline constexpr vst::int32 kNumPrograms = 32;
inline constexpr vst::int32 kNumParams = 3;
inline constexpr vst::int32 kFeedback = 0;
inline constexpr vst::int32 kLoopMix = 1;
inline constexpr vst::int32 kDryMix = 2;

class LoopInstrument : public vst::AudioEffectX {
public:
    // Builds a complete instance, or returns null if its memory cannot be had. Never throws.
    static LoopInstrument* create(vst::AudioMasterCallback audioMaster) noexcept;

    // Audio thread.
    void process(float** inputs, float** outputs, vst::int32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, vst::int32 sampleFrames) override;
    vst::int32 processEvents(vst::VstEvents* events) override;

    // Any host thread; the engine picks the values up at its next block.
    void setParameter(vst::int32 index, float value) override;
    float getParameter(vst::int32 index) override;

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

    LoopParams currentValues() const noexcept;

    // The current parameter values. A host may write them from another thread while a block runs; the
    // engine copies them once per block.
    std::atomic<float> feedback{0.95f};
    std::atomic<float> loopMix{1.0f};
    std::atomic<float> dryMix{0.0f};

    // The host passes a second input buffer only after it has connected input 1.
    bool secondInputConnected = false;
    LoopEngine engine_;
};

}  // namespace vornelio
