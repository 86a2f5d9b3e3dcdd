// The audio side of the display: the waveform overview kept while a display is open, the last action,
// and the snapshots handed to the editor's thread through a triple buffer. Private to the core.
//
// The triple buffer: three snapshot slots; the audio thread owns one (its back slot), the reader owns
// one (its front slot), and the third is the newest published, whose index sits in one atomic word with
// a bit saying whether the reader has seen it. Publishing is a single exchange that swaps the back slot
// for the published one; reading is a single exchange that swaps the front slot for it. Neither side
// ever waits or retries, whatever the other does, so both are wait-free; and neither writes a slot the
// other owns, so a snapshot is never torn.
#pragma once

#include <atomic>
#include <cstdint>

#include "instrument/DisplaySnapshot.h"
#include "instrument/InstrumentEvent.h"
#include "loop/LoopEngine.h"
#include "loop/Realtime.h"
#include "programs/ProgramBank.h"

namespace vornelio {

class DisplayPublisher {
public:
    // Elements the overview rebuild reads at most per block (besides what a block records): a loop of
    // 2^24 elements is rebuilt over 256 blocks, an 8-second stereo loop over 11. A column never holds
    // more than this, so a column is always rebuilt within one block.
    static constexpr std::int32_t kRebuildBudget = 1 << 16;
    // Snapshots are published at most about every 10 ms of audio (sooner after an action or rewrite):
    // more than any screen shows.
    static constexpr double kPublishSeconds = 0.01;

    // ---- Audio side ----

    // At the start of a block that publishes. `session` tells whether the display has been opened again
    // since the last such block, in which case the overview is rebuilt from the start.
    void beginBlock(const LoopState& loop, std::uint32_t session,
                    double sampleRate) noexcept VORNELIO_NONBLOCKING;
    // Around every MIDI message that is an action (see isAction).
    static bool isAction(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;
    void noteAction(const MidiMessage& message, DisplayAction::Source source, const LoopSummary& before,
                    const LoopState& after) noexcept VORNELIO_NONBLOCKING;
    // After a restored loop or anything else that may have replaced the loop.
    void checkLoop(const LoopState& loop) noexcept VORNELIO_NONBLOCKING;
    // After `frames` frames played from element `from` while the loop was written (recording or fading).
    void recorded(const LoopState& loop, std::int32_t from,
                  std::int32_t frames) noexcept VORNELIO_NONBLOCKING;
    // At the end of the block: a share of the rebuild, and a snapshot when one is due.
    void endBlock(const LoopState& loop, const ParameterValues& values,
                  std::int32_t frames) noexcept VORNELIO_NONBLOCKING;

    static LoopSummary summary(const LoopState& loop) noexcept;

    // ---- Reading side ----

    // The newest snapshot of session `session`; false while there is none.
    bool read(DisplaySnapshot& snapshot, std::uint32_t session) const noexcept;

private:
    std::int32_t columnOf(std::int64_t element) const noexcept {
        return static_cast<std::int32_t>(element * kOverviewColumns / length_);
    }
    std::int32_t firstOf(std::int32_t column) const noexcept {
        return static_cast<std::int32_t>((std::int64_t{column} * length_ + kOverviewColumns - 1) /
                                         kOverviewColumns);
    }
    void invalidate(const LoopState& loop) noexcept;
    void silence() noexcept;
    // Elements [from, to) of one column into its minimum and maximum: merged with what it shows, or in
    // their place.
    void scan(const float* loop, std::int32_t column, std::int32_t from, std::int32_t to,
              bool merge) noexcept;
    void rebuild(const LoopState& loop) noexcept;
    void publish(const LoopState& loop, const ParameterValues& values) noexcept;

    // The overview as the audio side keeps it, and the loop it describes.
    OverviewChannel overview_[2];
    bool current_[kOverviewColumns] = {};
    bool stale_[kOverviewColumns] = {};  // to be read again: after a rewrite, or since it was recorded
    std::int32_t currentCount_ = 0;
    std::int32_t staleCount_ = 0;
    std::int32_t cursor_ = 0;  // where the rebuild goes on
    const float* data_ = nullptr;
    std::int32_t length_ = 1;
    std::int32_t channels_ = 1;
    std::uint32_t generation_ = 0;
    bool writing_ = false;  // this block wrote the loop
    std::int32_t headColumn_ = 0;

    DisplayAction action_;
    std::uint32_t session_ = 0;
    bool started_ = false;
    double sampleRate_ = 44100.0;
    std::int64_t framesSince_ = 0;
    std::uint32_t publishedAction_ = 0;
    std::uint32_t publishedGeneration_ = 0;
    bool publishedRecording_ = false;
    std::uint64_t serial_ = 0;

    struct Slot {
        DisplaySnapshot snapshot;
        std::uint32_t session = 0;
    };
    static constexpr std::uint32_t kFresh = 4;
    static constexpr std::uint32_t kIndex = 3;
    Slot slots_[3];
    mutable std::atomic<std::uint32_t> latest_{1};
    std::uint32_t back_ = 0;           // audio side
    mutable std::uint32_t front_ = 2;  // reading side
    mutable bool hasFront_ = false;
};

// The editor's events on their way to the audio thread: a ring between one posting thread and the audio
// thread, each of which only ever stores its own index, so neither waits for the other.
class PostedEvents {
public:
    static constexpr std::uint32_t kCapacity = 128;

    bool post(const InstrumentEvent& event) noexcept {
        const std::uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= kCapacity) {
            return false;
        }
        events_[head % kCapacity] = event;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    // Audio side.
    bool empty() const noexcept {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed);
    }
    bool take(InstrumentEvent& event) noexcept {
        const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail) {
            return false;
        }
        event = events_[tail % kCapacity];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    InstrumentEvent events_[kCapacity];
    std::atomic<std::uint32_t> head_{0};
    std::atomic<std::uint32_t> tail_{0};
};

}  // namespace vornelio
