// The loop engine: a circular loop buffer that the input is overdubbed into while the sustain pedal is
// down, played back into two outputs, and rewritten by MIDI keys. It knows nothing of the host: it takes
// plain sample buffers, a channel count and decoded MIDI messages.
//
// Threads: every operation here runs on the host's audio path. The MIDI operations run between two audio
// blocks (the host delivers a block's events before it asks for the block's audio), never during one.
#pragma once

#include <cstdint>

#include "loop/LoopImage.h"
#include "loop/LoopRules.h"
#include "loop/MusicalTime.h"
#include "loop/Realtime.h"
#include "loop/SampleBuffer.h"

namespace vornelio {

// The record gain moves by this much per frame, up while recording and down after it.
inline constexpr float kGainStep = 0.005f;
// The room of each reserve array: the longest loop controller 127 makes (8 seconds of two channels),
// stretched an octave down.
inline constexpr std::int32_t kReserveLength = 2 * 2 * kMaxLoopSeconds * kSamplesPerSecond;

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

// Whether a MIDI message (channel bits cleared, data bytes signed) changed what a session keeps of the
// loop: a key that rewrites, clears, reverses or marks it, controller 127, or the pedal's release ending a
// recording (`wasRecording` and `isRecording` are the pedal's state before and after the message).
bool editsLoop(std::int32_t status, std::int8_t data1, std::int8_t data2, bool wasRecording,
               bool isRecording) noexcept;

class LoopEngine {
public:
    // Gives every field its initial value and allocates the silent loop of kInitialLoopLength elements,
    // with room for kReserveLength: so that the loop's own array can become one of the reserve's (see
    // installReserve) where it is. Until mapLoop maps it, the room costs little more than address space.
    // Returns false if the loop's memory cannot be had; the engine is then unusable.
    bool initLoop() noexcept;

    // Takes two arrays made by SampleBuffer::reserved(kReserveLength) as the reserve, which the rewrites and
    // new loops use in turn instead of allocating, so that a key press on the audio thread neither calls
    // the allocator nor faults a page in. When the loop's own array has the reserve's room
    // (loopJoinsReserve) and mapLoop has mapped it, it may count as one of the two: `second` is then empty.
    // Runs where the events run (the audio thread), or where none can run, so that the arrays are made
    // elsewhere and handed over; the loop itself stays where it is. Other arrays are not taken, and
    // neither is a second reserve.
    void installReserve(SampleBuffer& first, SampleBuffer& second) noexcept VORNELIO_NONBLOCKING;

    // Makes the system map every page of the loop's array now, on the calling thread, keeping its content.
    // The pages of a fresh allocation (the room of the loop the engine starts with, a loop made without a
    // reserve) are mapped only as each is first read or written, which on the audio thread would mean a
    // page fault in a block or a rewrite. Runs where neither a block nor an event can run at the same time.
    void mapLoop() noexcept;
    // Whether the loop's array has the reserve's room, as the one the engine starts with has.
    bool loopJoinsReserve() const noexcept { return state_.loopBuffer.capacity() == reserveLength_; }
    // The room each reserve array must have: kReserveLength in the VST 2 count, musicalReserveLength of
    // the rate in musical time.
    std::int32_t reserveLength() const noexcept { return reserveLength_; }
    bool hasReserve() const noexcept { return reserveMade_; }

    // The array of a loop that a rewrite replaced and that came from no reserve (the loop from before the
    // reserve, or one longer than it): kept here, rather than released on the audio thread, until the
    // owner takes it to release it elsewhere. Empty when there is none.
    SampleBuffer takeRetired() noexcept { return std::move(retired_); }
    bool hasRetired() const noexcept { return static_cast<bool>(retired_); }

    // One audio block. inputs[1] is read only when channels is 2; a null input buffer plays as silence.
    // Both outputs are always written. Allocates nothing and never blocks.
    void processBlock(const float* const inputs[2], float* const outputs[2], std::int32_t channels,
                      std::int32_t frames, const LoopParams& params) noexcept VORNELIO_NONBLOCKING;

    // Sets the channel count of the block about to run, so that the events applied at its start size new
    // loops for it. processBlock sets it as well.
    void startBlock(std::int32_t channels) noexcept { state_.channels = channels == 2 ? 2 : 1; }

    // Copies the loop into `image`, whose content must have room for loopLength elements (it is then
    // sized to them); answers false, copying nothing, when it has not. Allocates nothing.
    bool copyLoop(LoopImage& image) const noexcept;

    // Makes the image's content, positions and switches the loop. The image must be playable
    // (LoopImage::isPlayable); the pedal, the record gain and the channel count stay. With a reserve the
    // content is copied into a reserve array; whatever array is no longer used (the image's content, the
    // replaced loop if it was no reserve array) stays with the image, so that whoever owns the image
    // releases it. Allocates and releases nothing.
    void adoptLoop(LoopImage& image) noexcept VORNELIO_NONBLOCKING;

    // One MIDI message with the channel bits of the status already cleared. The data bytes are signed,
    // as the host's event record holds them. With a reserve made, a message allocates or releases memory
    // only for a loop longer than the reserve holds; without one, the rewrites and new loops allocate.
    void handleMidiMessage(std::int32_t status, std::int8_t data1,
                           std::int8_t data2) noexcept VORNELIO_NONBLOCKING;

    void setRecording(std::int8_t value) noexcept;
    void newLoop(std::int8_t value) noexcept;
    void toggleReverse() noexcept;
    void jumpToMark() noexcept;
    void setMark() noexcept;

    // The key actions that rewrite the loop as a whole. clearLoop works in place; the others build the new
    // loop in another array (a reserve array where one has room, else a new one) and give up the old one,
    // so they run between blocks only. One that cannot keep the invariants above (a result of no element,
    // no memory, a length past its limit) changes nothing.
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

    // ---- Musical time (see MusicalTime.h) ----

    // Makes the engine count musical time at `sampleRate` from now on. Runs where neither a block nor an
    // event can run (a set-up call). A reserve made for another rate is released here, so that the owner
    // makes one for this rate (hasReserve() answers false then). A loop that is still the untouched
    // silence the engine started with is remade at 4 seconds of the rate; a loop with content stays and
    // plays its samples at the new rate. Returns false, changing nothing, if that loop's memory cannot be
    // had.
    bool countMusicalTime(double sampleRate) noexcept;
    TimeCount timeCount() const noexcept { return timeCount_; }
    double sampleRate() const noexcept { return sampleRate_; }

    // The host's tempo and meter for the loops made from now on; facts that are not sound are passed over.
    void setHostTime(const HostTime& time) noexcept VORNELIO_NONBLOCKING;
    const HostTime& hostTime() const noexcept { return hostTime_; }
    // The player's settings. Free length turned on while the loop is still untouched makes it a free loop
    // at once; turned off while a free loop waits for its take, the loop gets the default length. Changes
    // during a take do not touch that take.
    void setSettings(const MusicalSettings& settings) noexcept VORNELIO_NONBLOCKING;
    const MusicalSettings& settings() const noexcept { return settings_; }

    // The free loop: none, waiting for the first pedal press (one silent frame plays), or taking (the pedal
    // is down and the length grows with every frame, up to the longest loop the reserve holds).
    enum class FreeTake : std::uint8_t { none, waiting, taking };
    FreeTake freeTake() const noexcept { return free_; }
    // Whether the last free take ended because it reached the longest loop rather than at the release.
    bool takeEndedAtLimit() const noexcept { return takeAtLimit_; }
    // The longest a free take may grow, in frames.
    std::int32_t takeLimitFrames() const noexcept { return freeRoom_ / state_.channels; }

private:
    friend struct LoopEngineTestAccess;  // lets the tests set up and inspect small loops

    // The longest loop repeat, mirror and controller 127 may make for the current channel count.
    std::int32_t maxLoopLength() const noexcept {
        return timeCount_ == TimeCount::vst2 ? vornelio::maxLoopLength(state_.channels)
                                             : state_.channels * longestLoopFrames(sampleRate_);
    }

    // An array for a loop of `length` elements: a free reserve array when there is one with room, else a
    // new one (empty if the memory cannot be had). Zero throughout when `zeroed`; otherwise its content is
    // left for the caller, who writes every element.
    SampleBuffer takeArray(std::int32_t length, bool zeroed) noexcept;
    // Makes `fresh` the loop of `length` elements. The array it replaces goes back to the reserve if it
    // came from there; with a reserve, another one is retired (see takeRetired) while the retired slot is
    // free, and released otherwise.
    void replaceLoop(SampleBuffer fresh, std::int32_t length) noexcept;
    bool isReserveArray(const SampleBuffer& buffer) const noexcept {
        return reserveMade_ && buffer.capacity() == reserveLength_;
    }
    // Puts a reserve array back; answers false (leaving it where it was) when the reserve is full.
    bool returnToReserve(SampleBuffer& buffer) noexcept;

    void stretch() noexcept;
    void compress() noexcept;

    // Musical time: a new loop of the count's length, or a free loop waiting for its take.
    void newMusicalLoop(std::int8_t value) noexcept;
    void makeFreeLoop() noexcept;
    void startTake() noexcept;
    // Fixes the take's length at the frames played since its start (`atLimit`: it reached the end).
    void endTake(bool atLimit) noexcept;

    static constexpr int kReserveArrays = 2;

    LoopState state_;
    // The reserve arrays not in use; once a rewrite has run, the loop itself lives in the other one.
    SampleBuffer reserve_[kReserveArrays];
    bool reserveMade_ = false;
    std::int32_t reserveLength_ = kReserveLength;
    SampleBuffer retired_;

    // Musical time. The VST 2 count reads none of it.
    TimeCount timeCount_ = TimeCount::vst2;
    double sampleRate_ = kSamplesPerSecond;
    HostTime hostTime_ = kDefaultHostTime;
    MusicalSettings settings_;
    bool pristine_ = true;  // the loop is still the silence the engine started with
    FreeTake free_ = FreeTake::none;
    bool takeAtLimit_ = false;
    std::int32_t freeRoom_ = 0;  // elements a free loop's array holds
};

}  // namespace vornelio
