// The engine in musical time: new loops of seconds at the host's rate or bars of its tempo, and the free
// loop whose first take sets the length.
#include <algorithm>
#include <cstring>
#include <utility>

#include "loop/LoopEngine.h"

namespace vornelio {

bool LoopEngine::countMusicalTime(double sampleRate) noexcept {
    const std::int32_t room = musicalReserveLength(sampleRate);
    SampleBuffer initial;
    if (pristine_) {
        const std::int32_t length = state_.channels * static_cast<std::int32_t>(4 * wholeRate(sampleRate));
        initial = SampleBuffer::withRoom(length, room);
        if (!initial) {
            return false;
        }
    }
    timeCount_ = TimeCount::musical;
    sampleRate_ = sampleRate;
    if (room != reserveLength_) {
        // Made for another rate: released here, where no block runs, for the owner to make anew.
        reserve_[0] = SampleBuffer{};
        reserve_[1] = SampleBuffer{};
        reserveMade_ = false;
        reserveLength_ = room;
    }
    if (initial) {
        state_.loopLength = initial.size();
        state_.loopBuffer = std::move(initial);
        state_.playPos = 0;
        state_.markPos = 0;
        state_.reverse = false;
        state_.octaveDown = false;
        free_ = FreeTake::none;
    }
    return true;
}

void LoopEngine::setHostTime(const HostTime& time) noexcept {
    if (time.isSound()) {
        hostTime_ = time;
    }
}

void LoopEngine::setSettings(const MusicalSettings& settings) noexcept {
    const bool wasFree = settings_.freeLength;
    settings_ = settings;
    if (timeCount_ != TimeCount::musical) {
        return;
    }
    if (settings.freeLength && pristine_ && free_ == FreeTake::none) {
        makeFreeLoop();
    } else if (!settings.freeLength && wasFree && free_ == FreeTake::waiting) {
        newMusicalLoop(0);
    }
}

void LoopEngine::newMusicalLoop(std::int8_t value) noexcept {
    if (value < 0) {
        return;  // no valid MIDI: no new loop
    }
    if (settings_.freeLength) {
        makeFreeLoop();
        return;
    }
    const std::int32_t length =
        state_.channels * musicalLoopFrames(value, settings_.lengthIn, hostTime_, sampleRate_);
    SampleBuffer fresh = takeArray(length, true);
    if (!fresh) {
        return;  // keep the old loop playing rather than lose it
    }
    replaceLoop(std::move(fresh), length);
    pristine_ = false;
    free_ = FreeTake::none;
    takeAtLimit_ = false;
    state_.reverse = false;
    state_.octaveDown = false;
    state_.playPos = 0;
    state_.markPos = 0;
}

void LoopEngine::makeFreeLoop() noexcept {
    // The whole room is zeroed now, so that the take finds silence wherever it goes; a reserve array
    // holds the longest take without allocating.
    const std::int32_t room = state_.channels * reserveFrames(sampleRate_);
    SampleBuffer fresh = takeArray(room, true);
    if (!fresh) {
        return;
    }
    replaceLoop(std::move(fresh), room);
    freeRoom_ = room;
    // Until its take the loop is one silent frame. A fade still running from the old loop would write
    // into that frame and play it as a constant: it ends here.
    state_.loopBuffer.setSize(state_.channels);
    state_.loopLength = state_.channels;
    if (!state_.recording) {
        state_.recordGain = 0.0f;
    }
    state_.reverse = false;
    state_.octaveDown = false;
    state_.playPos = 0;
    state_.markPos = 0;
    takeAtLimit_ = false;
    free_ = FreeTake::waiting;
    if (state_.recording) {
        startTake();
    }
}

void LoopEngine::startTake() noexcept {
    // The waiting frame may hold what a fade wrote into it meanwhile; the take starts from silence.
    std::memset(state_.loopBuffer.data(), 0, static_cast<std::size_t>(state_.channels) * sizeof(float));
    state_.loopBuffer.setSize(freeRoom_);
    state_.loopLength = freeRoom_;
    state_.playPos = 0;
    state_.markPos = 0;
    free_ = FreeTake::taking;
}

void LoopEngine::endTake(bool atLimit) noexcept {
    const std::int32_t channels = state_.channels;
    const std::int32_t played = atLimit ? state_.loopLength / channels : state_.playPos / channels;
    const std::int32_t frames =
        takeFrames(played, settings_.lengthIn, hostTime_, sampleRate_, freeRoom_ / channels);
    state_.loopBuffer.setSize(frames * channels);
    state_.loopLength = frames * channels;
    // The loop plays from its start; the fade after the release writes over its first frames, as an
    // overdub does, so that the seam has no click.
    state_.playPos = 0;
    state_.markPos = 0;
    takeAtLimit_ = atLimit;
    free_ = FreeTake::none;
}

}  // namespace vornelio
