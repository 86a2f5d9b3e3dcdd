// MIDI performance control: the pedal, controller 127 and the keys.
#include "loop/KeyMap.h"
#include "loop/LoopEngine.h"

namespace vornelio {

void LoopEngine::handleMidiMessage(std::int32_t status, std::int8_t data1, std::int8_t data2) noexcept {
    if (status == kNoteOn) {
        // A note-on with velocity 0 is not read as a note-off: it simply does nothing.
        const LoopKey* key = data2 > 0 ? findLoopKey(data1) : nullptr;
        // A free loop has no length to rewrite until its take has ended.
        if (key == nullptr || free_ != FreeTake::none) {
            return;
        }
        pristine_ = false;
        switch (key->action) {
            case LoopAction::clear: clearLoop(); break;
            case LoopAction::reverse: toggleReverse(); break;
            case LoopAction::octave: toggleOctave(); break;
            case LoopAction::jump: jumpToMark(); break;
            case LoopAction::mark: setMark(); break;
            case LoopAction::fold: foldLoop(); break;
            case LoopAction::repeat: repeatLoop(); break;
            case LoopAction::mirror: mirrorLoop(); break;
            case LoopAction::mixReverse: mixReverse(); break;
        }
    } else if (status == kControlChange) {
        if (data1 == kSustainPedal) {
            setRecording(data2);
        } else if (data1 == kNewLoopController) {
            newLoop(data2);
        }
    }
}

bool editsLoop(std::int32_t status, std::int8_t data1, std::int8_t data2, bool wasRecording,
               bool isRecording) noexcept {
    if (status == kNoteOn) {
        const LoopKey* key = data2 > 0 ? findLoopKey(data1) : nullptr;
        return key != nullptr && key->editsLoop;
    }
    return status == kControlChange &&
           (data1 == kNewLoopController || (data1 == kSustainPedal && wasRecording && !isRecording));
}

void LoopEngine::setRecording(std::int8_t value) noexcept {
    if (timeCount_ == TimeCount::vst2) {
        state_.recording = pedalDown(value);
        return;
    }
    const bool down = pedalDownFrom64(value);
    if (down) {
        pristine_ = false;
        if (free_ == FreeTake::waiting) {
            startTake();
        }
    } else if (free_ == FreeTake::taking) {
        endTake(false);
    }
    state_.recording = down;
}

void LoopEngine::newLoop(std::int8_t value) noexcept {
    if (timeCount_ == TimeCount::musical) {
        newMusicalLoop(value);
        return;
    }
    // A data byte of 0x80 or more is not valid MIDI: no new loop.
    const std::int32_t length = newLoopLength(value, state_.channels);
    if (length == 0) {
        return;
    }
    SampleBuffer fresh = takeArray(length, true);
    if (!fresh) {
        return;  // keep the old loop playing rather than lose it
    }
    replaceLoop(std::move(fresh), length);
    state_.reverse = false;
    state_.octaveDown = false;
    state_.playPos = 0;
    state_.markPos = 0;
}

void LoopEngine::toggleReverse() noexcept { state_.reverse = !state_.reverse; }

void LoopEngine::jumpToMark() noexcept { state_.playPos = state_.markPos; }

void LoopEngine::setMark() noexcept { state_.markPos = state_.playPos; }

}  // namespace vornelio
