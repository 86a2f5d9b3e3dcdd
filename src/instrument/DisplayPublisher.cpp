/*
 * Keeps a per-column minimum and maximum of the loop and hands it, with the loop's state and last
 * action, to a reading thread. On the audio side a block runs beginBlock, then noteAction and
 * recorded as things happen, then endBlock, which rereads some stale columns and publishes when
 * due. The cached array pointer, length and channel count say which loop the columns describe; a
 * mismatch found by checkLoop voids them all. The two sides share only the snapshot slots and the
 * atomic word that read and publish exchange.
 */
#include "DisplayPublisher.h"

#include <algorithm>

namespace vornelio {

LoopSummary DisplayPublisher::summary(const LoopState& loop) noexcept {
    LoopSummary view;
    view.loopLength = loop.loopLength;
    view.playPos = loop.playPos;
    view.markPos = loop.markPos;
    view.channels = loop.channels;
    view.recording = loop.recording;
    // Fading means recording has stopped while its gain has not yet reached zero: recording false
    // with a gain of 0.4 gives true.
    view.fading = !loop.recording && loop.recordGain > 0.0f;
    view.reverse = loop.reverse;
    view.octaveDown = loop.octaveDown;
    return view;
}

bool DisplayPublisher::isAction(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept {
    // The low four bits are the MIDI channel, so 0x93 is treated as 0x90, a note-on. A note-on
    // with velocity 0 is a note-off by MIDI convention, hence the data2 test below.
    switch (status & 0xF0) {
        case kControlChange: return data1 == kSustainPedal || data1 == kNewLoopController;
        case kNoteOn: return data2 > 0 && findLoopKey(data1) != nullptr;
        default: return false;
    }
}

void DisplayPublisher::beginBlock(const LoopState& loop, std::uint32_t session, double sampleRate) noexcept {
    sampleRate_ = sampleRate;
    writing_ = false;
    if (!started_ || session != session_) {
        // Nothing was kept while no display was open: everything is read again, and the first block
        // publishes.
        session_ = session;
        started_ = true;
        // Back to sequence 0, so that an action from an earlier session is not shown in this one.
        action_ = DisplayAction{};
        invalidate(loop);
        // A full second of frames, far beyond the publishing interval, makes endBlock find a
        // snapshot due.
        framesSince_ = static_cast<std::int64_t>(sampleRate);
        return;
    }
    checkLoop(loop);
}

void DisplayPublisher::invalidate(const LoopState& loop) noexcept {
    data_ = loop.loopBuffer.data();
    // At least 1, because columnOf divides by it.
    length_ = std::max<std::int32_t>(loop.loopLength, 1);
    channels_ = loop.channels;
    ++generation_;
    // The old figures stay in overview_, but a column that is not current is overwritten by the
    // next scan instead of merged.
    std::fill(std::begin(current_), std::end(current_), false);
    std::fill(std::begin(stale_), std::end(stale_), true);
    currentCount_ = 0;
    staleCount_ = kOverviewColumns;
    cursor_ = 0;
}

void DisplayPublisher::silence() noexcept {
    ++generation_;
    for (OverviewChannel& channel : overview_) {
        std::fill(std::begin(channel.min), std::end(channel.min), 0.0f);
        std::fill(std::begin(channel.max), std::end(channel.max), 0.0f);
    }
    // Silence is fully known without reading the loop, so all columns are current and none is left
    // to rebuild. The counts must keep matching the flags.
    std::fill(std::begin(current_), std::end(current_), true);
    std::fill(std::begin(stale_), std::end(stale_), false);
    currentCount_ = kOverviewColumns;
    staleCount_ = 0;
}

void DisplayPublisher::checkLoop(const LoopState& loop) noexcept {
    if (loop.loopBuffer.data() != data_ || loop.loopLength != length_ || loop.channels != channels_) {
        invalidate(loop);
    }
}

void DisplayPublisher::noteAction(const MidiMessage& message, DisplayAction::Source source,
                                  const LoopSummary& before, const LoopState& after) noexcept {
    ++action_.sequence;
    if (action_.sequence == 0) {
        action_.sequence = 1;  // 0 means none
    }
    action_.source = source;
    action_.message = message;
    action_.before = before;
    // The caller took the before summary ahead of the engine's handling; this one reads the state
    // the message left behind.
    action_.after = summary(after);
    const LoopKey* key = (message.status & 0xF0) == kNoteOn ? findLoopKey(message.data1) : nullptr;
    // A clear silences the loop where it is: the overview is silent at once.
    if (key != nullptr && key->action == LoopAction::clear && after.loopBuffer.data() == data_ &&
        after.loopLength == length_ && after.channels == channels_) {
        silence();
        return;
    }
    checkLoop(after);
}

void DisplayPublisher::scan(const float* loop, std::int32_t column, std::int32_t from, std::int32_t to,
                            bool merge) noexcept {
    // An empty range keeps these zeros; it occurs when the loop has fewer elements than there are
    // columns.
    float lo[2] = {0.0f, 0.0f};
    float hi[2] = {0.0f, 0.0f};
    if (from < to) {
        if (channels_ == 2) {
            // Element e belongs to channel e % 2.
            for (int c = 0; c < 2; ++c) {
                // First element of channel c at or after from: with from = 5, channel 0 starts at
                // 6 and channel 1 at 5.
                const std::int32_t first = from + ((from + c) & 1);
                // A range of one element holds nothing of the other channel, which then borrows
                // that element's value.
                if (first >= to) {
                    lo[c] = hi[c] = loop[from];
                    continue;
                }
                float a = loop[first];
                float b = a;
                for (std::int32_t e = first + 2; e < to; e += 2) {
                    const float v = loop[e];
                    a = v < a ? v : a;
                    b = v > b ? v : b;
                }
                lo[c] = a;
                hi[c] = b;
            }
        } else {
            float a = loop[from];
            float b = a;
            for (std::int32_t e = from + 1; e < to; ++e) {
                const float v = loop[e];
                a = v < a ? v : a;
                b = v > b ? v : b;
            }
            lo[0] = lo[1] = a;
            hi[0] = hi[1] = b;
        }
    }
    for (int c = 0; c < 2; ++c) {
        float& min = overview_[c].min[column];
        float& max = overview_[c].max[column];
        if (merge && current_[column]) {
            min = std::min(min, lo[c]);
            max = std::max(max, hi[c]);
        } else {
            min = lo[c];
            max = hi[c];
        }
    }
}

void DisplayPublisher::recorded(const LoopState& loop, std::int32_t from, std::int32_t frames) noexcept {
    checkLoop(loop);
    writing_ = true;
    const float* data = loop.loopBuffer.data();
    // Multiplied in 64 bits, and capped at one round of the loop, since more would only cover the
    // same elements again.
    const std::int64_t count = std::min<std::int64_t>(std::int64_t{frames} * channels_, length_);
    // The elements written lie at [from, from + count) forwards, or (from - count, from] backwards, round
    // the loop; as one or two straight ranges.
    std::int64_t start = loop.reverse ? from - count + 1 : from;
    // The remainder of a negative number is negative in C++, hence the second step. With length 8,
    // going backwards from 1 over 4 elements, start is -2 and becomes 6, and the ranges are [6, 8)
    // and [0, 2).
    start = ((start % length_) + length_) % length_;
    const std::int64_t ranges[2][2] = {{start, std::min<std::int64_t>(start + count, length_)},
                                       {0, std::max<std::int64_t>(start + count - length_, 0)}};
    for (const auto& range : ranges) {
        std::int32_t e = static_cast<std::int32_t>(range[0]);
        const auto end = static_cast<std::int32_t>(range[1]);
        while (e < end) {
            const std::int32_t column = columnOf(e);
            const std::int32_t next =
                std::min(column + 1 < kOverviewColumns ? firstOf(column + 1) : length_, end);
            // What was recorded joins the column at once; the column is read whole again later, since
            // feedback may also have made it quieter.
            scan(data, column, e, next, true);
            // Several segments may touch the same column; counting it once keeps staleCount_ equal
            // to the number of set flags.
            if (!stale_[column]) {
                stale_[column] = true;
                ++staleCount_;
            }
            e = next;
        }
    }
    headColumn_ = columnOf(loop.playPos);
}

void DisplayPublisher::rebuild(const LoopState& loop) noexcept {
    const float* data = loop.loopBuffer.data();
    std::int32_t budget = kRebuildBudget;
    // One round at most: the skipped head column stays stale, so staleCount_ alone might never end
    // the loop.
    for (std::int32_t visited = 0; visited < kOverviewColumns && staleCount_ > 0 && budget > 0; ++visited) {
        const std::int32_t column = cursor_;
        cursor_ = cursor_ + 1 == kOverviewColumns ? 0 : cursor_ + 1;
        // The column being recorded is read again once the play position has left it.
        if (!stale_[column] || (writing_ && column == headColumn_)) {
            continue;
        }
        const std::int32_t from = firstOf(column);
        const std::int32_t to = column + 1 < kOverviewColumns ? firstOf(column + 1) : length_;
        // A column that no longer fits waits whole. With columns of 20000 elements, three use
        // 60000 of 65536, and the fourth is left for the next block.
        if (to - from > budget && budget < kRebuildBudget) {
            cursor_ = column;  // at the next block, with the whole budget
            break;
        }
        scan(data, column, from, to, false);
        // Empty columns cost 1.
        budget -= std::max(to - from, 1);
        stale_[column] = false;
        --staleCount_;
        if (!current_[column]) {
            current_[column] = true;
            ++currentCount_;
        }
    }
}

void DisplayPublisher::endBlock(const LoopState& loop, const ParameterValues& values,
                                std::int32_t frames) noexcept {
    // Must come before the rebuild, which reads the array up to length_ and would overrun a
    // shorter replacement.
    checkLoop(loop);
    if (staleCount_ > 0) {
        rebuild(loop);
    }
    framesSince_ += std::max(frames, 0);
    // At 48000 Hz the interval is 480 frames, so blocks of 128 publish on the fourth, at 512. A
    // new action, a new generation or a change of recording publishes at once.
    const bool due = framesSince_ >= static_cast<std::int64_t>(kPublishSeconds * sampleRate_) ||
                     action_.sequence != publishedAction_ || generation_ != publishedGeneration_ ||
                     loop.recording != publishedRecording_;
    if (due) {
        publish(loop, values);
    }
}

void DisplayPublisher::publish(const LoopState& loop, const ParameterValues& values) noexcept {
    Slot& slot = slots_[back_];
    DisplaySnapshot& s = slot.snapshot;
    slot.session = session_;
    s.serial = ++serial_;
    s.sampleRate = sampleRate_;
    s.loopLength = loop.loopLength;
    s.channels = loop.channels;
    // Stereo elements are interleaved, so 8 elements make 4 frames.
    s.loopFrames = loop.loopLength / (loop.channels == 2 ? 2 : 1);
    s.playPos = loop.playPos;
    s.markPos = loop.markPos;
    s.reverse = loop.reverse;
    s.octaveDown = loop.octaveDown;
    s.recording = loop.recording;
    s.recordGain = loop.recordGain;
    s.parameterCount = kNumParams;
    s.values[kFeedback] = values.feedback;
    s.values[kLoopMix] = values.loopMix;
    s.values[kDryMix] = values.dryMix;
    s.action = action_;
    s.loopGeneration = generation_;
    s.currentColumns = currentCount_;
    std::copy(std::begin(current_), std::end(current_), std::begin(s.columnCurrent));
    s.overview[0] = overview_[0];
    s.overview[1] = overview_[1];
    // The release half makes the filled slot visible to the reader; the acquire half ensures the
    // reader has finished with the slot received in return. At first back_ is 0 and latest_ is 1:
    // the word becomes 4 and back_ becomes 1. A snapshot not yet read is simply replaced.
    back_ = latest_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
    framesSince_ = 0;
    publishedAction_ = action_.sequence;
    publishedGeneration_ = generation_;
    publishedRecording_ = loop.recording;
}

bool DisplayPublisher::read(DisplaySnapshot& snapshot, std::uint32_t session) const noexcept {
    // The published slot, when it is newer than the one held here: one exchange, never a wait.
    if ((latest_.load(std::memory_order_relaxed) & kFresh) != 0) {
        // Storing a bare index clears the fresh bit, so the same slot is not swapped back next
        // time. Only one thread may read, as front_ and hasFront_ are plain fields.
        front_ = latest_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        hasFront_ = true;
    }
    // Without a newer snapshot the held one is returned again, but one from another session is
    // refused.
    if (!hasFront_ || slots_[front_].session != session) {
        return false;
    }
    snapshot = slots_[front_].snapshot;
    DisplayAction& action = snapshot.action;
    if (action.sequence != 0) {
        // Outcome and text are worked out here, in the caller's copy, which keeps that work off
        // the audio thread.
        action.outcome = actionOutcome(action.message, action.before, action.after);
        describeAction(action.message, action.before, action.after, snapshot.sampleRate, action.text);
    }
    return true;
}

}  // namespace vornelio
