#include "loop/LoopEngine.h"

#include "loop/LoopBlock.h"

namespace vornelio {

bool LoopEngine::initLoop() noexcept {
    state_ = LoopState{};
    state_.loopBuffer = SampleBuffer::zeros(kInitialLoopLength);
    if (!state_.loopBuffer) {
        return false;
    }
    state_.loopLength = kInitialLoopLength;
    return true;
}

void LoopEngine::processBlock(const float* const inputs[2], float* const outputs[2], std::int32_t channels,
                              std::int32_t frames, const LoopParams& params) noexcept {
    processLoopBlock(state_, inputs, outputs, channels, frames, params);
}

}  // namespace vornelio
