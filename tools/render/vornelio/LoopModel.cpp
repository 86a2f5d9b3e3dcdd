/*
 * Works out the loop's length by replaying a performance's messages one at a time; nothing here
 * touches audio. The first model hands each message to the loop library's shapeAfter. The musical
 * one handles the pedal, the new-loop controller and the doubling keys itself, and keeps a free
 * loop's progress in free_: waiting, then taking, then none once the length is fixed. Messages
 * must arrive in frame order, because a take is measured from its start frame to a later event,
 * and lapFrames is asked after the last one.
 */
#include "LoopModel.h"

#include <utility>

namespace render {

void LoopModel::apply(const TimedEvent& event, int channels) {
    // The instrument reads the data bytes as the signed bytes of the host's event record.
    const auto data1 = static_cast<std::int8_t>(event.size > 1 ? event.bytes[1] : 0);
    // A byte the message lacks counts as 0, and one above 127 turns negative: 200 becomes -56.
    const auto data2 = static_cast<std::int8_t>(event.size > 2 ? event.bytes[2] : 0);
    shape_ = vornelio::shapeAfter(shape_, event.status(), data1, data2, channels);
}

}  // namespace render

namespace render {

using vornelio::HostTime;

MusicalLoopModel::MusicalLoopModel(double sampleRate, int channels, const vornelio::MusicalSettings& settings,
                                   std::function<HostTime(std::int64_t)> timeAt)
    : rate_(sampleRate), channels_(channels >= 2 ? 2 : 1), settings_(settings), timeAt_(std::move(timeAt)) {
    // The first loop lasts 4 seconds at the rate; with free length on, the untouched loop waits for a take.
    shape_.length = channels_ * vornelio::musicalLoopFrames(0, vornelio::LengthUnit::seconds,
                                                            vornelio::kDefaultHostTime, rate_);
    if (settings_.freeLength) {
        free_ = Free::waiting;
        // One frame stands in for the length, which lapFrames withholds until free_ is none.
        shape_ = {channels_, false};
    }
}

void MusicalLoopModel::startTake(std::int64_t frame) {
    free_ = Free::taking;
    takeStart_ = frame;
}

void MusicalLoopModel::endTake(std::int32_t frames, std::int64_t frame) {
    const std::int32_t longest = vornelio::reserveFrames(rate_);
    shape_ = {channels_ * vornelio::takeFrames(frames, settings_.lengthIn, timeAt_(frame), rate_, longest),
              false};
    free_ = Free::none;
}

void MusicalLoopModel::endTakeAtLimit(std::int64_t frame) {
    const std::int32_t longest = vornelio::reserveFrames(rate_);
    if (free_ == Free::taking && frame - takeStart_ >= longest) {
        // The take ends at its own last frame, not at the later event that revealed it: begun at
        // 1000 with a longest take of 500, it ends at 1499, and the tempo is read there.
        endTake(longest, takeStart_ + longest - 1);
    }
}

void MusicalLoopModel::apply(const TimedEvent& event) {
    // Comes before the channel check, so a message on any channel closes an overdue take, and a
    // late pedal release then finds no take to lengthen.
    endTakeAtLimit(event.frame);
    if (!vornelio::onControlChannel(event.bytes[0], settings_.controlChannel)) {
        return;
    }
    // The instrument reads the data bytes as the signed bytes of a MIDI event.
    const auto data1 = static_cast<std::int8_t>(event.size > 1 ? event.bytes[1] : 0);
    const auto data2 = static_cast<std::int8_t>(event.size > 2 ? event.bytes[2] : 0);
    const int status = event.status();
    if (status == vornelio::kControlChange && data1 == vornelio::kSustainPedal) {
        const bool down = vornelio::pedalDownFrom64(data2);
        // Only a waiting loop starts a take, so a repeated press during one leaves its start frame
        // alone.
        if (down && free_ == Free::waiting) {
            startTake(event.frame);
        } else if (!down && free_ == Free::taking) {
            endTake(static_cast<std::int32_t>(event.frame - takeStart_), event.frame);
        }
        // Kept up to date without a free take too, since the new-loop controller needs to know
        // whether the pedal is held.
        recording_ = down;
    } else if (status == vornelio::kControlChange && data1 == vornelio::kNewLoopController) {
        if (data2 < 0) {
            return;
        }
        if (settings_.freeLength) {
            shape_ = {channels_, false};
            free_ = Free::waiting;
            // With the pedal already held no new press will come, so the next take starts at this
            // message, replacing one under way.
            if (recording_) {
                startTake(event.frame);
            }
            return;
        }
        shape_ = {
            channels_ * vornelio::musicalLoopFrames(data2, settings_.lengthIn, timeAt_(event.frame), rate_),
            false};
        free_ = Free::none;
    } else if (status == vornelio::kNoteOn && data2 > 0 && vornelio::findLoopKey(data1) != nullptr) {
        // A free loop has no length to rewrite until its take has ended.
        if (free_ != Free::none) {
            return;
        }
        const vornelio::LoopAction action = vornelio::findLoopKey(data1)->action;
        if (action == vornelio::LoopAction::repeat || action == vornelio::LoopAction::mirror) {
            // Doubling goes up to the longest loop of the rate rather than the module's 8 seconds.
            if (vornelio::doubleFits(shape_.length, channels_ * vornelio::longestLoopFrames(rate_))) {
                shape_.length *= 2;
            }
        } else {
            shape_ = vornelio::shapeAfter(shape_, status, data1, data2, channels_);
        }
    }
}

std::optional<std::int64_t> MusicalLoopModel::lapFrames(const char** reason) const {
    if (free_ == Free::waiting) {
        *reason = "the free loop has had no take when the performance ends, so it has no length yet";
        return std::nullopt;
    }
    if (free_ == Free::taking) {
        *reason =
            "the free loop's take is still recording when the performance ends (the pedal is down), "
            "so its length is not fixed yet";
        return std::nullopt;
    }
    // Rounds up to whole frames: 7 elements in stereo give (7 + 2 - 1) / 2 = 4.
    return (shape_.length + channels_ - 1) / channels_;
}

}  // namespace render
