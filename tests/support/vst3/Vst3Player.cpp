/*
 * Turns a block's cues into the event list and parameter queues of one process call, and sorts
 * cues into the order that this split gives them. The player fills fresh containers for each
 * block, so no event or point carries over between calls. The sorting works on copies and needs no
 * instance, so a reference can play the same sequence.
 */
#include "support/Vst3Player.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

namespace vst3test {

using harness::Cue;

namespace {

bool isNote(const Cue& cue) {
    const std::uint8_t type = cue.status & 0xF0;
    return cue.kind == Cue::press || cue.kind == Cue::release ||
           (cue.kind == Cue::midi && (type == 0x90 || type == 0x80));
}

// The queue a cue goes into: a parameter's id, or the controller and channel it is mapped by.
std::uint32_t queueKey(const Cue& cue) {
    // Controller 64 on channel 3 gives 0x10000 + 0x400 + 3 = 0x10403, so a controller has a
    // separate key on each channel; a parameter id in that range would share its rank.
    return cue.kind == Cue::param ? cue.id : 0x10000u + cue.data1 * 16u + (cue.status & 0x0Fu);
}

}  // namespace

void appendVst3Data(const Vst3Instance& instance, const harness::Block& block, EventList& events,
                    ParameterChanges& changes, std::int16_t noteChannel) {
    for (const Cue& cue : block.cues) {
        const auto frame = static_cast<std::int32_t>(cue.frame);
        const auto channel = static_cast<std::int16_t>(cue.status & 0x0F);
        switch (cue.kind) {
            case Cue::press: events.noteOn(frame, cue.key, 0.8f, noteChannel); break;
            case Cue::release: events.noteOff(frame, cue.key, noteChannel); break;
            case Cue::param: changes.point(cue.id, frame, cue.value); break;
            case Cue::midi:
                if ((cue.status & 0xF0) == 0x90) {
                    events.noteOn(frame, cue.data1, static_cast<float>(cue.data2) / 127.0f, channel);
                } else if ((cue.status & 0xF0) == 0x80) {
                    events.noteOff(frame, cue.data1, channel);
                } else if ((cue.status & 0xF0) == 0xB0) {
                    // As Ardour scales a 7-bit controller value.
                    const vst3::ParamID id = instance.mapped(channel, cue.data1);
                    // A failed expectation does not return, so the point is still added, under
                    // kNoParamId.
                    EXPECT_NE(id, vst3::kNoParamId) << "controller " << int{cue.data1} << " is not mapped";
                    changes.point(id, frame, cue.data2 / 127.0);
                } else {
                    ADD_FAILURE() << "VST 3 carries no MIDI message " << int{cue.status};
                }
                break;
        }
    }
}

harness::Block inPluginOrder(harness::Block block) {
    std::map<std::uint32_t, std::size_t> queueRank;
    for (const Cue& cue : block.cues) {
        if (!isNote(cue)) {
            // The size is read before the insertion and a known key keeps its rank: keys A, B, A
            // give 0, 1, 0.
            queueRank.emplace(queueKey(cue), queueRank.size());
        }
    }
    // Stability keeps cues of equal rank in block order, so a release written before a press at
    // one frame stays before it.
    std::stable_sort(block.cues.begin(), block.cues.end(), [&](const Cue& a, const Cue& b) {
        auto rank = [&](const Cue& c) {
            // Notes rank one past the last queue: with queues at 0 and 1, notes get 2.
            return std::pair{c.frame, isNote(c) ? queueRank.size() : queueRank.at(queueKey(c))};
        };
        return rank(a) < rank(b);
    });
    return block;
}

harness::Performance inPluginOrder(harness::Performance performance) {
    for (harness::Block& block : performance) {
        block = inPluginOrder(std::move(block));
    }
    return performance;
}

harness::Take Vst3Player::play(const harness::Inputs& inputs, const harness::Block& block) {
    EventList events;
    ParameterChanges changes;
    appendVst3Data(instance_, block, events, changes);
    return instance_.play(inputs, static_cast<std::int32_t>(block.frames), events, changes,
                          realtime_ && !block.mayAllocate());
}

}  // namespace vst3test
