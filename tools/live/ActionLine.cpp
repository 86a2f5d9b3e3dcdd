/*
 * Turns one MIDI message, with the loop's state before and after it, into a line of text for the
 * player. describeAction sorts the message into pedal, new loop or loop key, and hands keys to
 * describeKey. Where a loop's shape is at stake, the shape the rules predict from the earlier
 * state is compared with the later one, which tells a refusal from a failed allocation. Nothing is
 * kept between calls, so both views must belong to the same message.
 */
#include "live/ActionLine.h"

#include <cstdio>

#include "live/Text.h"
#include "loop/LoopRules.h"
#include "loop/MusicalTime.h"

namespace live {

namespace {

using vornelio::LoopAction;
using vornelio::LoopShape;

// Elements as the seconds they last at the server's rate, "1.23 s".
std::string seconds(std::int64_t elements, std::int32_t channels, double sampleRate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", elementSeconds(elements, channels, sampleRate));
    return text;
}

LoopShape shapeOf(const LoopView& view) { return {view.loopLength, view.octaveDown}; }

// The longest loop repeat and mirror may make, in elements.
std::int32_t longestLoop(const LoopView& view, const MusicalRules& rules) {
    // The limit in the rules counts frames, while loop lengths count elements, one per channel:
    // 48000 frames are 96000 elements in stereo. A limit of 0 means the musical rules are off.
    return rules.longestFrames > 0 ? (view.channels == 2 ? 2 : 1) * rules.longestFrames
                                   : vornelio::maxLoopLength(view.channels);
}

// The shape after a key as the instrument's rules give it.
LoopShape expectedShape(const LoopView& before, const Message& message, const MusicalRules& rules) {
    const LoopShape shape = shapeOf(before);
    const vornelio::LoopKey* key = vornelio::findLoopKey(message.data1);
    // Under musical rules these two keys have a limit of their own, so they are worked out here
    // and not by shapeAfter.
    if (rules.longestFrames > 0 && key != nullptr &&
        (key->action == LoopAction::repeat || key->action == LoopAction::mirror)) {
        // A length of 96000 becomes 192000 if that fits; otherwise the unchanged shape goes back,
        // which describeKey reads as a refusal.
        return vornelio::doubleFits(shape.length, longestLoop(before, rules))
                   ? LoopShape{2 * shape.length, shape.octaveDown}
                   : shape;
    }
    // The mask drops the MIDI channel, so 0x93 counts as 0x90.
    return vornelio::shapeAfter(shape, message.status & 0xF0, static_cast<std::int8_t>(message.data1),
                                static_cast<std::int8_t>(message.data2), before.channels);
}

// Why the rules leave the shape as it is for `action`.
std::string refusal(LoopAction action, const LoopView& before, double sampleRate, const MusicalRules& rules) {
    switch (action) {
        case LoopAction::octave:
            // One key goes both ways: from normal pitch it lengthens the loop and can hit the
            // upper limit, from octave down it shortens it.
            if (!before.octaveDown) {
                return "the loop would pass " +
                       seconds(vornelio::kMaxStretchLength, before.channels, sampleRate);
            }
            return "the loop is too short";
        case LoopAction::repeat:
        case LoopAction::mirror:
            return "the loop would pass " + seconds(longestLoop(before, rules), before.channels, sampleRate);
        default: return "the loop is too short";
    }
}

std::string describeKey(const vornelio::LoopKey& key, const Message& message, const LoopView& before,
                        const LoopView& after, double sampleRate, const MusicalRules& rules) {
    const auto at = [&](std::int32_t position) { return seconds(position, after.channels, sampleRate); };
    const std::string length = seconds(after.loopLength, after.channels, sampleRate);
    // Actions that return here are reported from the later state alone; the four that break out
    // need the predicted shape.
    switch (key.action) {
        case LoopAction::clear: return "clear: the loop is silent";
        case LoopAction::reverse: return after.reverse ? "reverse: backwards" : "reverse: forwards";
        case LoopAction::jump: return "jump to mark at " + at(after.markPos);
        case LoopAction::mark: return "mark at " + at(after.markPos);
        case LoopAction::mixReverse: return "mixed with its reverse";
        case LoopAction::octave:
        case LoopAction::fold:
        case LoopAction::repeat:
        case LoopAction::mirror: break;
    }
    const LoopShape expected = expectedShape(before, message, rules);
    // This test must come before the next one: after a refusal the later shape equals the
    // predicted one, and the key would be reported as done.
    if (expected == shapeOf(before)) {
        return lowercase(key.name) + " ignored: " + refusal(key.action, before, sampleRate, rules);
    }
    // The rules allowed the change but it did not happen, for example 192000 predicted and still
    // 96000 afterwards.
    if (shapeOf(after) != expected) {
        return lowercase(key.name) + " failed: no memory for the new loop";
    }
    if (key.action == LoopAction::octave) {
        return (after.octaveDown ? "octave down: " : "octave up: ") + length;
    }
    return lowercase(key.name) + ": " + length;
}

}  // namespace

std::string describeAction(const Message& message, const LoopView& before, const LoopView& after,
                           double sampleRate, const MusicalRules& rules) {
    const std::int32_t kind = message.status & 0xF0;
    const bool musical = rules.longestFrames > 0;
    if (kind == vornelio::kControlChange && message.data1 == vornelio::kSustainPedal) {
        const auto value = static_cast<std::int8_t>(message.data2);
        return (musical ? vornelio::pedalDownFrom64(value) : vornelio::pedalDown(value))
                   ? "pedal down: recording"
                   : "pedal up: playing";
    }
    if (kind == vornelio::kControlChange && message.data1 == vornelio::kNewLoopController && musical) {
        // The first take decides the length, so there is none to compare yet.
        if (rules.freeLength) {
            return "new loop: the first take sets its length";
        }
        const std::int32_t length = (before.channels == 2 ? 2 : 1) * rules.newLoopFrames;
        if (after.loopLength != length) {
            return "new loop failed: no memory for it";
        }
        return "new loop " + seconds(after.loopLength, after.channels, sampleRate);
    }
    // Reached only without musical rules; here the length follows from the controller's value
    // through shapeAfter.
    if (kind == vornelio::kControlChange && message.data1 == vornelio::kNewLoopController) {
        const LoopShape expected =
            vornelio::shapeAfter(shapeOf(before), kind, static_cast<std::int8_t>(message.data1),
                                 static_cast<std::int8_t>(message.data2), before.channels);
        if (shapeOf(after) != expected) {
            return "new loop failed: no memory for it";
        }
        return "new loop " + seconds(after.loopLength, after.channels, sampleRate);
    }
    // A note-on with velocity 0 is a note-off in MIDI, so it gets the empty text, as does a note
    // without a loop key.
    const vornelio::LoopKey* key =
        kind == vornelio::kNoteOn && message.data2 > 0 ? vornelio::findLoopKey(message.data1) : nullptr;
    return key != nullptr ? describeKey(*key, message, before, after, sampleRate, rules) : std::string();
}

}  // namespace live
