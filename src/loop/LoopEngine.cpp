#include "loop/LoopEngine.h"

#include "loop/LoopBlock.h"

#include <algorithm>
#include <utility>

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

bool LoopEngine::copyLoop(LoopImage& image) const noexcept {
    if (image.content.size() != state_.loopLength) {
        return false;
    }
    std::copy_n(state_.loopBuffer.data(), state_.loopLength, image.content.data());
    image.channels = state_.channels;
    image.playPos = state_.playPos;
    image.markPos = state_.markPos;
    image.reverse = state_.reverse;
    image.octaveDown = state_.octaveDown;
    return true;
}

void LoopEngine::adoptLoop(LoopImage& image) noexcept {
    std::swap(state_.loopBuffer, image.content);
    state_.loopLength = state_.loopBuffer.size();
    std::swap(state_.playPos, image.playPos);
    std::swap(state_.markPos, image.markPos);
    std::swap(state_.reverse, image.reverse);
    std::swap(state_.octaveDown, image.octaveDown);
}

}  // namespace vornelio
