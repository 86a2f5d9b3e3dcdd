// MIDI performance control: the pedal, controller 127 and the key map.
#include "loop/LoopEngine.h"

namespace vornelio {

namespace {
constexpr std::int32_t kNoteOn = 0x90;
constexpr std::int32_t kControlChange = 0xB0;
constexpr std::int8_t kSustainPedal = 64;
constexpr std::int8_t kNewLoopController = 127;

// The key map.
constexpr std::int8_t kClearKey = 36;
constexpr std::int8_t kReverseKey = 48;
constexpr std::int8_t kOctaveKey = 55;
constexpr std::int8_t kJumpKey = 72;
constexpr std::int8_t kMarkKey = 75;
constexpr std::int8_t kFoldKey = 82;
constexpr std::int8_t kRepeatKey = 84;
constexpr std::int8_t kMirrorKey = 87;
constexpr std::int8_t kMixReverseKey = 91;
}  // namespace

void LoopEngine::handleMidiMessage(std::int32_t status, std::int8_t data1, std::int8_t data2) noexcept {
    if (status == kNoteOn) {
        // A note-on with velocity 0 is not read as a note-off: it simply does nothing.
        if (data2 <= 0) {
            return;
        }
        switch (data1) {
            case kClearKey: clearLoop(); break;
            case kReverseKey: toggleReverse(); break;
            case kOctaveKey: toggleOctave(); break;
            case kJumpKey: jumpToMark(); break;
            case kMarkKey: setMark(); break;
            case kFoldKey: foldLoop(); break;
            case kRepeatKey: repeatLoop(); break;
            case kMirrorKey: mirrorLoop(); break;
            case kMixReverseKey: mixReverse(); break;
            default: break;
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
        // The jump only moves the play position, which moves all the time anyway; unmapped keys do nothing.
        switch (data2 > 0 ? data1 : 0) {
            case kClearKey:
            case kReverseKey:
            case kOctaveKey:
            case kMarkKey:
            case kFoldKey:
            case kRepeatKey:
            case kMirrorKey:
            case kMixReverseKey: return true;
            default: return false;
        }
    }
    return status == kControlChange &&
           (data1 == kNewLoopController || (data1 == kSustainPedal && wasRecording && !isRecording));
}

void LoopEngine::setRecording(std::int8_t value) noexcept { state_.recording = value > 64; }

void LoopEngine::newLoop(std::int8_t value) noexcept {
    // A data byte of 0x80 or more is not valid MIDI and would give a negative length: ignore it.
    if (value < 0) {
        return;
    }
    const std::int32_t seconds = value == 0 ? 4 : value;
    std::int32_t length = state_.channels * seconds * kSamplesPerSecond;
    if (length > maxLoopLength()) {
        length = maxLoopLength();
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
