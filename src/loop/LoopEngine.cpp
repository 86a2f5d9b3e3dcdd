#include "loop/LoopEngine.h"

#include "loop/LoopBlock.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vornelio {

bool LoopEngine::initLoop() noexcept {
    state_ = LoopState{};
    reserveLength_ = kReserveLength;
    state_.loopBuffer = SampleBuffer::withRoom(kInitialLoopLength, kReserveLength);
    if (!state_.loopBuffer) {
        return false;
    }
    state_.loopLength = kInitialLoopLength;
    return true;
}

void LoopEngine::processBlock(const float* const inputs[2], float* const outputs[2], std::int32_t channels,
                              std::int32_t frames, const LoopParams& params) noexcept {
    if (free_ == FreeTake::taking && channels == state_.channels) {
        // A take ends where it reaches the end of its array: the loop then has the longest length and
        // plays on from its start, the pedal still recording over it.
        const std::int32_t left = (state_.loopLength - state_.playPos) / state_.channels;
        if (frames >= left) {
            processLoopBlock(state_, inputs, outputs, channels, left, params);
            endTake(true);
            const float* rest[2] = {inputs[0] != nullptr ? inputs[0] + left : nullptr,
                                    inputs[1] != nullptr ? inputs[1] + left : nullptr};
            float* const out[2] = {outputs[0] + left, outputs[1] + left};
            processLoopBlock(state_, rest, out, channels, frames - left, params);
            return;
        }
    }
    processLoopBlock(state_, inputs, outputs, channels, frames, params);
}

bool LoopEngine::copyLoop(LoopImage& image) const noexcept {
    if (image.content.capacity() < state_.loopLength) {
        return false;
    }
    image.content.setSize(state_.loopLength);
    std::copy_n(state_.loopBuffer.data(), state_.loopLength, image.content.data());
    image.channels = state_.channels;
    image.playPos = state_.playPos;
    image.markPos = state_.markPos;
    image.reverse = state_.reverse;
    image.octaveDown = state_.octaveDown;
    return true;
}

void LoopEngine::adoptLoop(LoopImage& image) noexcept {
    const std::int32_t length = image.length();
    SampleBuffer fresh;
    if (reserveMade_ && length <= reserveLength_) {
        for (SampleBuffer& spare : reserve_) {
            if (spare) {
                fresh = std::move(spare);
                break;
            }
        }
    }
    if (fresh) {
        fresh.setSize(length);
        std::copy_n(image.content.data(), length, fresh.data());
    } else {
        fresh = std::move(image.content);
    }
    pristine_ = false;
    free_ = FreeTake::none;
    SampleBuffer old = std::exchange(state_.loopBuffer, std::move(fresh));
    state_.loopLength = length;
    state_.playPos = image.playPos;
    state_.markPos = image.markPos;
    state_.reverse = image.reverse;
    state_.octaveDown = image.octaveDown;
    if (!isReserveArray(old) || !returnToReserve(old)) {
        image.replaced = std::move(old);
    }
}

void LoopEngine::installReserve(SampleBuffer& first, SampleBuffer& second) noexcept {
    const bool secondFits = second.capacity() == reserveLength_ || (!second && loopJoinsReserve());
    if (reserveMade_ || first.capacity() != reserveLength_ || !secondFits) {
        return;
    }
    // Where the loop's array joins the reserve, it goes back to it at the next rewrite, as any reserve
    // array does.
    reserve_[0] = std::move(first);
    reserve_[1] = std::move(second);
    reserveMade_ = true;
}

void LoopEngine::mapLoop() noexcept { state_.loopBuffer.mapPages(); }

SampleBuffer LoopEngine::takeArray(std::int32_t length, bool zeroed) noexcept {
    if (reserveMade_ && length <= reserveLength_) {
        for (SampleBuffer& spare : reserve_) {
            if (spare) {
                SampleBuffer array = std::move(spare);
                array.setSize(length);
                if (zeroed) {
                    std::memset(array.data(), 0, static_cast<std::size_t>(length) * sizeof(float));
                }
                return array;
            }
        }
    }
    // A loop longer than the reserve holds, or an instance that was never prepared: allocated as it comes.
    const BlockingAllowed beyondTheReserve;
    return SampleBuffer::zeros(length);
}

void LoopEngine::replaceLoop(SampleBuffer fresh, std::int32_t length) noexcept {
    std::swap(state_.loopBuffer, fresh);
    state_.loopLength = length;
    if (isReserveArray(fresh) && returnToReserve(fresh)) {
        return;
    }
    if (reserveMade_ && !retired_) {
        retired_ = std::move(fresh);  // released by the owner, off the audio thread
        return;
    }
    // Allocated as it came (without a reserve, or beyond it) and no room to retire it: released here.
    const BlockingAllowed beyondTheReserve;
    fresh = SampleBuffer{};
}

bool LoopEngine::returnToReserve(SampleBuffer& buffer) noexcept {
    for (SampleBuffer& spare : reserve_) {
        if (!spare) {
            spare = std::move(buffer);
            return true;
        }
    }
    return false;
}

}  // namespace vornelio
