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
    // Elements the overview rebuild reads at most per block after a rewrite: a loop of 2^24 elements is
    // rebuilt over a few hundred blocks, an 8-second stereo loop over 11. A column never holds more than
    // this, so a column is always read within one block.
    static constexpr std::int32_t kRebuildBudget = 1 << 16;
    // Snapshots are published at most about every 10 ms of audio (sooner after an action or rewrite):
    // more than any screen shows.
    static constexpr double kPublishSeconds = 0.01;

    // ---- Audio side ----

    // At the start of a block that publishes. `session` tells whether the display has been opened again
    // since the last such block, in which case the overview is rebuilt from the start.
    void beginBlock(const LoopState& loop, std::uint32_t session,
                    double sampleRate) noexcept VORNELIO_NONBLOCKING;
    // Whether a MIDI message is an action the display tells: a key, the pedal, controller 127.
    static bool isAction(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;
    void noteAction(const MidiMessage& message, DisplayAction::Source source, const LoopSummary& before,
                    const LoopState& after) noexcept VORNELIO_NONBLOCKING;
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
    std::int32_t endOf(std::int32_t column) const noexcept {
        return column + 1 < kOverviewColumns ? firstOf(column + 1) : length_;
    }
    // After anything that may have replaced the loop (a rewrite, a restore, a new channel count).
    void checkLoop(const LoopState& loop) noexcept;
    void invalidate(const LoopState& loop) noexcept;
    void silence() noexcept;
    // Reads a column of the loop into the overview; answers the elements read.
    std::int32_t read(const float* loop, std::int32_t column) noexcept;
    // A recorded column, to be read again once the play position has left it.
    void queue(std::int32_t column) noexcept;
    void rebuild(const LoopState& loop) noexcept;
    void publish(const LoopState& loop, const ParameterValues& values) noexcept;

    // The overview as the audio side keeps it, and the loop it describes. After a rewrite the columns are
    // read again in order: those before rebuildNext_ are current. Recorded columns wait in pending_
    // (a ring, each at most once) until the play position has left them.
    OverviewChannel overview_[2];
    bool current_[kOverviewColumns] = {};
    std::int32_t currentCount_ = 0;
    std::int32_t rebuildNext_ = kOverviewColumns;
    std::int32_t pending_[kOverviewColumns] = {};
    bool queued_[kOverviewColumns] = {};
    std::int32_t pendingFirst_ = 0;
    std::int32_t pendingCount_ = 0;
    std::int32_t recording_ = -1;                       // the column being recorded, while the pedal writes
    std::int32_t recordingFrom_ = 0, recordingTo_ = 0;  // its elements
    bool wrote_ = false;                                // this block wrote the loop
    const float* data_ = nullptr;
    std::int32_t length_ = 1;
    std::int32_t channels_ = 1;
    std::uint32_t generation_ = 0;
    // Each column's change is logged, so that a snapshot slot copies only the columns changed since it
    // was last written.
    // The columns changed, in order, as a ring of the last kChangeLog: a slot that missed more is copied
    // whole.
    static constexpr std::int32_t kChangeLog = 1024;
    std::uint64_t changes_ = 0;
    std::uint64_t wholeChange_ = 0;  // the count at the last change of every column at once
    std::int32_t changeLog_[kChangeLog] = {};

    DisplayAction action_;
    std::uint32_t session_ = 0;
    bool started_ = false;
    double sampleRate_ = 0.0;
    std::int64_t publishFrames_ = 441;
    std::int64_t framesSince_ = 0;
    std::uint32_t publishedAction_ = 0;
    std::uint32_t publishedGeneration_ = 0;
    bool publishedRecording_ = false;
    std::uint64_t serial_ = 0;

    struct Slot {
        DisplaySnapshot snapshot;
        std::uint32_t session = 0;
        std::uint64_t written = 0;  // the change count its overview is up to
        bool everWritten = false;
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
