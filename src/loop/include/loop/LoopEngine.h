// The loop engine: a circular loop buffer that the input is overdubbed into while the sustain pedal is
// down, played back into two outputs, and rewritten by MIDI keys. It knows nothing of the host: it takes
// plain sample buffers, a channel count and decoded MIDI messages.
//
// Threads: every operation here runs on the host's audio path. The MIDI operations run between two audio
// blocks (the host delivers a block's events before it asks for the block's audio), never during one.
#pragma once

#include <cstdint>

#include "loop/LoopImage.h"
#include "loop/Realtime.h"
#include "loop/SampleBuffer.h"

namespace vornelio {

// Loop elements per second per channel. Fixed: the loop does not follow the host's sample rate.
inline constexpr std::int32_t kSamplesPerSecond = 44100;
// The longest loop that controller 127, repeat and mirror make, in seconds per channel.
inline constexpr std::int32_t kMaxLoopSeconds = 8;
inline constexpr std::int32_t kInitialLoopLength = 4 * kSamplesPerSecond;
// The record gain moves by this much per frame, up while recording and down after it.
inline constexpr float kGainStep = 0.005f;

// The three parameter values, copied once at the start of every block.
struct LoopParams {
    float feedback;
    float loopMix;
    float dryMix;
};

// Lengths and positions count elements of loopBuffer: one element per channel per frame. Between blocks:
// loopLength >= 1, loopBuffer holds loopLength elements, 0 <= playPos, markPos < loopLength.
struct LoopState {
    SampleBuffer loopBuffer;
    float recordGain = 0.0f;
    std::int32_t playPos = 0;
    std::int32_t markPos = 0;
    std::int32_t loopLength = 0;
    bool recording = false;
    bool reverse = false;
    bool octaveDown = false;
    std::int32_t channels = 1;  // channels of the most recent audio block
};

class LoopEngine {
public:
    // Gives every field its initial value and allocates the silent loop of kInitialLoopLength elements.
    // Returns false if the loop's memory cannot be had; the engine is then unusable.
    bool initLoop() noexcept;

    // One audio block. inputs[1] is read only when channels is 2; a null input buffer plays as silence.
    // Both outputs are always written. Allocates nothing and never blocks.
    void processBlock(const float* const inputs[2], float* const outputs[2], std::int32_t channels,
                      std::int32_t frames, const LoopParams& params) noexcept VORNELIO_NONBLOCKING;

    // Sets the channel count of the block about to run, so that the events applied at its start size new
    // loops for it. processBlock sets it as well.
    void startBlock(std::int32_t channels) noexcept { state_.channels = channels == 2 ? 2 : 1; }

    // Copies the loop into `image`, whose content must already hold exactly loopLength elements; answers
    // false, copying nothing, when it does not. Allocates nothing.
    bool copyLoop(LoopImage& image) const noexcept;

    // Makes the image's content, positions and switches the loop, and hands the replaced array back in
    // the image, so that whoever owns the image releases it. The image must be playable
    // (LoopImage::isPlayable); the pedal, the record gain and the channel count stay. Allocates nothing.
    void adoptLoop(LoopImage& image) noexcept;

    // One MIDI message with the channel bits of the status already cleared. The data bytes are signed,
    // as the host's event record holds them.
    void handleMidiMessage(std::int32_t status, std::int8_t data1, std::int8_t data2) noexcept;

    void setRecording(std::int8_t value) noexcept;
    void newLoop(std::int8_t value) noexcept;
    void toggleReverse() noexcept;
    void jumpToMark() noexcept;
    void setMark() noexcept;

    // The key actions that rewrite the loop as a whole. clearLoop works in place; the others allocate the
    // new loop and release the old one, so they run between blocks only. One that cannot keep the
    // invariants above (a result of no element, no memory, a length past its limit) changes nothing.
    //
    // clearLoop: silence, same length; reverse and octaveDown off.
    // toggleOctave: stretch to twice the length (each frame twice, positions doubled, octaveDown on), or,
    //   when octaveDown is on, compress back (every second frame dropped, positions halved).
    // foldLoop: the second half added onto the first; a position in the second half is halved.
    // repeatLoop: the loop followed by a copy of itself, within maxLoopLength().
    // mirrorLoop: the loop followed by its element-wise reverse, within maxLoopLength().
    // mixReverse: the element-wise reverse added onto the loop, same length.
    void clearLoop() noexcept;
    void toggleOctave() noexcept;
    void foldLoop() noexcept;
    void repeatLoop() noexcept;
    void mirrorLoop() noexcept;
    void mixReverse() noexcept;

    const LoopState& state() const noexcept { return state_; }

private:
    friend struct LoopEngineTestAccess;  // lets the tests set up and inspect small loops

    // The longest loop repeat, mirror and controller 127 may make for the current channel count.
    std::int32_t maxLoopLength() const noexcept {
        return state_.channels * kMaxLoopSeconds * kSamplesPerSecond;
    }

    LoopState state_;
};

}  // namespace vornelio
