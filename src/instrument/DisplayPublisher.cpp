#include "DisplayPublisher.h"

#include <algorithm>

#include "loop/Extent.h"

namespace vornelio {

LoopSummary DisplayPublisher::summary(const LoopState& loop) noexcept {
    LoopSummary view;
    view.loopLength = loop.loopLength;
    view.playPos = loop.playPos;
    view.markPos = loop.markPos;
    view.channels = loop.channels;
    view.recording = loop.recording;
    view.fading = !loop.recording && loop.recordGain > 0.0f;
    view.reverse = loop.reverse;
    view.octaveDown = loop.octaveDown;
    return view;
}

bool DisplayPublisher::isAction(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept {
    switch (status & 0xF0) {
        case kControlChange: return data1 == kSustainPedal || data1 == kNewLoopController;
        case kNoteOn: return data2 > 0 && findLoopKey(data1) != nullptr;
        default: return false;
    }
}

void DisplayPublisher::beginBlock(const LoopState& loop, std::uint32_t session, double sampleRate) noexcept {
    if (sampleRate != sampleRate_) {
        sampleRate_ = sampleRate;
        publishFrames_ = std::max<std::int64_t>(static_cast<std::int64_t>(kPublishSeconds * sampleRate), 1);
    }
    wrote_ = false;
    if (!started_ || session != session_) {
        // Nothing was kept while no display was open: everything is read again, and the first block
        // publishes.
        session_ = session;
        started_ = true;
        action_ = DisplayAction{};
        invalidate(loop);
        framesSince_ = publishFrames_;
        return;
    }
    checkLoop(loop);
}

void DisplayPublisher::invalidate(const LoopState& loop) noexcept {
    data_ = loop.loopBuffer.data();
    length_ = std::max<std::int32_t>(loop.loopLength, 1);
    channels_ = loop.channels;
    ++generation_;
    std::fill(std::begin(current_), std::end(current_), false);
    currentCount_ = 0;
    rebuildNext_ = 0;
    std::fill(std::begin(queued_), std::end(queued_), false);
    pendingCount_ = 0;
    recording_ = -1;
    wholeChange_ = ++changes_;
}

void DisplayPublisher::silence() noexcept {
    ++generation_;
    for (OverviewChannel& channel : overview_) {
        std::fill(std::begin(channel.min), std::end(channel.min), 0.0f);
        std::fill(std::begin(channel.max), std::end(channel.max), 0.0f);
    }
    std::fill(std::begin(current_), std::end(current_), true);
    currentCount_ = kOverviewColumns;
    rebuildNext_ = kOverviewColumns;
    std::fill(std::begin(queued_), std::end(queued_), false);
    pendingCount_ = 0;
    recording_ = -1;
    wholeChange_ = ++changes_;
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

std::int32_t DisplayPublisher::read(const float* loop, std::int32_t column) noexcept {
    const std::int32_t from = firstOf(column);
    const std::int32_t to = endOf(column);
    const Extent extent = extentOf(loop, from, to, channels_);
    for (int c = 0; c < 2; ++c) {
        overview_[c].min[column] = extent.min[c];
        overview_[c].max[column] = extent.max[c];
    }
    if (!current_[column]) {
        current_[column] = true;
        ++currentCount_;
    }
    changeLog_[changes_ % kChangeLog] = column;
    ++changes_;
    return std::max(to - from, 1);
}

void DisplayPublisher::queue(std::int32_t column) noexcept {
    if (!queued_[column]) {
        queued_[column] = true;
        pending_[(pendingFirst_ + pendingCount_) % kOverviewColumns] = column;
        ++pendingCount_;
    }
}

void DisplayPublisher::recorded(const LoopState& loop, std::int32_t from, std::int32_t frames) noexcept {
    // The loop is the one the block started with or the last action left: both were checked.
    wrote_ = true;
    // The elements written lie at [from, from + count) forwards, or (from - count, from] backwards, round
    // the loop: columns first to last, in the loop's order. Each is read again once the play position has
    // left it, the one it stands in now later.
    const std::int64_t count = std::min<std::int64_t>(std::int64_t{frames} * channels_, length_);
    if (count <= 0) {
        return;
    }
    std::int64_t start = loop.reverse ? from - count + 1 : from;
    // Mostly the block wrote within the column it is recording, and there is nothing more to do.
    if (recording_ >= 0 && start >= recordingFrom_ && start + count <= recordingTo_ &&
        loop.playPos >= recordingFrom_ && loop.playPos < recordingTo_) {
        return;
    }
    if (start < 0) {
        start += length_;
    }
    const std::int32_t first = columnOf(start);
    const std::int32_t last = columnOf((start + count - 1) % length_);
    const std::int32_t head = columnOf(loop.playPos);
    if (recording_ >= 0 && recording_ != head) {
        queue(recording_);
    }
    const bool everything = count >= length_;
    for (std::int32_t column = first, n = 0; n < kOverviewColumns; ++n) {
        if (column != head) {
            queue(column);
        }
        if (column == last && !everything) {
            break;
        }
        column = column + 1 == kOverviewColumns ? 0 : column + 1;
    }
    recording_ = head;
    recordingFrom_ = firstOf(head);
    recordingTo_ = endOf(head);
}

void DisplayPublisher::rebuild(const LoopState& loop) noexcept {
    const float* data = loop.loopBuffer.data();
    std::int32_t budget = kRebuildBudget;
    // Recorded columns first: they are few, and they are what the performer is watching.
    while (pendingCount_ > 0 && budget > 0) {
        const std::int32_t column = pending_[pendingFirst_];
        pendingFirst_ = pendingFirst_ + 1 == kOverviewColumns ? 0 : pendingFirst_ + 1;
        --pendingCount_;
        queued_[column] = false;
        budget -= read(data, column);
    }
    while (rebuildNext_ < kOverviewColumns && budget > 0) {
        if (endOf(rebuildNext_) - firstOf(rebuildNext_) > budget && budget < kRebuildBudget) {
            break;  // at the next block, with the whole budget
        }
        budget -= read(data, rebuildNext_);
        ++rebuildNext_;
    }
}

void DisplayPublisher::endBlock(const LoopState& loop, const ParameterValues& values,
                                std::int32_t frames) noexcept {
    // The pedal has stopped writing: the last column recorded is read again too.
    if (!wrote_ && recording_ >= 0) {
        queue(recording_);
        recording_ = -1;
    }
    if (pendingCount_ > 0 || rebuildNext_ < kOverviewColumns) {
        rebuild(loop);
    }
    framesSince_ += std::max(frames, 0);
    if (framesSince_ >= publishFrames_ || action_.sequence != publishedAction_ ||
        generation_ != publishedGeneration_ || loop.recording != publishedRecording_) {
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
    // The overview: whole after a change of every column, else only the columns changed since this slot
    // was last written (a few while recording).
    if (!slot.everWritten || slot.written < wholeChange_ || changes_ - slot.written > kChangeLog) {
        std::copy(std::begin(current_), std::end(current_), std::begin(s.columnCurrent));
        s.overview[0] = overview_[0];
        s.overview[1] = overview_[1];
    } else {
        for (std::uint64_t change = slot.written; change < changes_; ++change) {
            const std::int32_t c = changeLog_[change % kChangeLog];
            s.columnCurrent[c] = current_[c];
            for (int channel = 0; channel < 2; ++channel) {
                s.overview[channel].min[c] = overview_[channel].min[c];
                s.overview[channel].max[c] = overview_[channel].max[c];
            }
        }
    }
    slot.written = changes_;
    slot.everWritten = true;
    back_ = latest_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
    framesSince_ = 0;
    publishedAction_ = action_.sequence;
    publishedGeneration_ = generation_;
    publishedRecording_ = loop.recording;
}

bool DisplayPublisher::read(DisplaySnapshot& snapshot, std::uint32_t session) const noexcept {
    // The published slot, when it is newer than the one held here: one exchange, never a wait.
    if ((latest_.load(std::memory_order_relaxed) & kFresh) != 0) {
        front_ = latest_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        hasFront_ = true;
    }
    if (!hasFront_ || slots_[front_].session != session) {
        return false;
    }
    snapshot = slots_[front_].snapshot;
    DisplayAction& action = snapshot.action;
    if (action.sequence != 0) {
        action.outcome = actionOutcome(action.message, action.before, action.after);
        describeAction(action.message, action.before, action.after, snapshot.sampleRate, action.text);
    }
    return true;
}

}  // namespace vornelio
