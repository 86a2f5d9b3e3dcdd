/*
 * Works out what a MIDI message did to the loop, from summaries taken before and after it, and
 * puts that into one short line of text. A message is sorted as pedal, new-loop controller or loop
 * key; one that is none of these gives no outcome and an empty line. For actions that change the
 * loop's shape, the shape the rules predict from the earlier summary is compared with the shapes
 * before and after. The wording follows that same comparison, so text and outcome agree.
 */
#include "instrument/ActionText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "loop/LoopRules.h"

namespace vornelio {

namespace {

// Lines are short; a line is built in one of these and then copied out.
struct Line {
    char text[128] = {};
    std::size_t length = 0;

    // Text that doesn't fit is dropped without notice: length stops at 127, which leaves the last
    // byte for the terminator.
    Line& add(const char* more) {
        for (; *more != '\0' && length + 1 < sizeof text; ++more) {
            text[length++] = *more;
        }
        text[length] = '\0';
        return *this;
    }
    Line& addLower(std::string_view name) {
        for (char c : name) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values other than EOF.
            const char lower[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(c))), '\0'};
            add(lower);
        }
        return *this;
    }
    // Elements as the seconds they last at the host's rate, "1.23 s".
    Line& addSeconds(std::int64_t elements, std::int32_t channels, double sampleRate) {
        // Elements count every channel's samples, so stereo is halved first: 96000 elements in 2
        // channels at 48000 Hz give 1.00 s. A rate of zero or below gives 0.00 s instead of a
        // division by zero.
        const double seconds =
            sampleRate > 0.0 ? static_cast<double>(elements) / (channels == 2 ? 2 : 1) / sampleRate : 0.0;
        char number[32];
        std::snprintf(number, sizeof number, "%.2f s", seconds);
        return add(number);
    }
};

LoopShape shapeOf(const LoopSummary& view) { return {view.loopLength, view.octaveDown}; }

bool isNewLoop(const MidiMessage& message) {
    // The low four bits of the status are the MIDI channel; masking them off accepts the
    // controller on every channel, whatever its value.
    return (message.status & 0xF0) == kControlChange && message.data1 == kNewLoopController;
}

bool isPedal(const MidiMessage& message) {
    return (message.status & 0xF0) == kControlChange && message.data1 == kSustainPedal;
}

const LoopKey* keyOf(const MidiMessage& message) {
    // A note-on with velocity 0 is a note-off in MIDI, so it yields null like a message that isn't
    // a note-on.
    return (message.status & 0xF0) == kNoteOn && message.data2 > 0 ? findLoopKey(message.data1) : nullptr;
}

LoopShape expectedShape(const MidiMessage& message, const LoopSummary& before) {
    return shapeAfter(shapeOf(before), message.status & 0xF0, static_cast<std::int8_t>(message.data1),
                      static_cast<std::int8_t>(message.data2), before.channels);
}

// Why the rules leave the shape as it is for `action`.
void addRefusal(Line& line, LoopAction action, const LoopSummary& before, double sampleRate) {
    // Octave has two limits: with octaveDown unset the key would lengthen the loop, so the maximum
    // is named; with it set the loop would get shorter. Fold takes the default.
    switch (action) {
        case LoopAction::octave:
            if (!before.octaveDown) {
                line.add("the loop would pass ").addSeconds(kMaxStretchLength, before.channels, sampleRate);
                return;
            }
            line.add("the loop is too short");
            return;
        case LoopAction::repeat:
        case LoopAction::mirror:
            line.add("the loop would pass ")
                .addSeconds(maxLoopLength(before.channels), before.channels, sampleRate);
            return;
        default: line.add("the loop is too short"); return;
    }
}

void describeKey(Line& line, const LoopKey& key, const MidiMessage& message, const LoopSummary& before,
                 const LoopSummary& after, double sampleRate) {
    // Keys that leave the shape alone finish here; the four that can change it go on to the
    // outcome check below.
    switch (key.action) {
        case LoopAction::clear: line.add("clear: the loop is silent"); return;
        case LoopAction::reverse:
            line.add(after.reverse ? "reverse: backwards" : "reverse: forwards");
            return;
        case LoopAction::jump:
            line.add("jump to mark at ").addSeconds(after.markPos, after.channels, sampleRate);
            return;
        case LoopAction::mark:
            line.add("mark at ").addSeconds(after.markPos, after.channels, sampleRate);
            return;
        case LoopAction::mixReverse: line.add("mixed with its reverse"); return;
        case LoopAction::octave:
        case LoopAction::fold:
        case LoopAction::repeat:
        case LoopAction::mirror: break;
    }
    switch (actionOutcome(message, before, after)) {
        case ActionOutcome::ignored:
            line.addLower(key.name).add(" ignored: ");
            addRefusal(line, key.action, before, sampleRate);
            return;
        case ActionOutcome::failed:
            line.addLower(key.name).add(" failed: no memory for the new loop");
            return;
        default: break;
    }
    // The direction is read from the state after the key, since the same key switches both ways.
    if (key.action == LoopAction::octave) {
        line.add(after.octaveDown ? "octave down: " : "octave up: ");
    } else {
        line.addLower(key.name).add(": ");
    }
    line.addSeconds(after.loopLength, after.channels, sampleRate);
}

}  // namespace

ActionOutcome actionOutcome(const MidiMessage& message, const LoopSummary& before,
                            const LoopSummary& after) noexcept {
    if (isPedal(message)) {
        return ActionOutcome::done;
    }
    if (isNewLoop(message)) {
        // A new loop is never reported as ignored: if the predicted shape equals the old one, it
        // still counts as done.
        return shapeOf(after) == expectedShape(message, before) ? ActionOutcome::done : ActionOutcome::failed;
    }
    const LoopKey* key = keyOf(message);
    if (key == nullptr) {
        return ActionOutcome::none;
    }
    switch (key->action) {
        case LoopAction::octave:
        case LoopAction::fold:
        case LoopAction::repeat:
        case LoopAction::mirror: break;
        default: return ActionOutcome::done;
    }
    const LoopShape expected = expectedShape(message, before);
    // This test must come first, or a refused key, whose shape is rightly unchanged, would pass as
    // done. If the rules turn length 1000 into 2000, finding 2000 afterwards is done and finding
    // 1000 is failed.
    if (expected == shapeOf(before)) {
        return ActionOutcome::ignored;
    }
    return shapeOf(after) == expected ? ActionOutcome::done : ActionOutcome::failed;
}

std::size_t describeAction(const MidiMessage& message, const LoopSummary& before, const LoopSummary& after,
                           double sampleRate, std::span<char> text) noexcept {
    Line line;
    if (isPedal(message)) {
        line.add(pedalDown(static_cast<std::int8_t>(message.data2)) ? "pedal down: recording"
                                                                    : "pedal up: playing");
    } else if (isNewLoop(message)) {
        if (actionOutcome(message, before, after) == ActionOutcome::failed) {
            line.add("new loop failed: no memory for it");
        } else {
            line.add("new loop ").addSeconds(after.loopLength, after.channels, sampleRate);
        }
    } else if (const LoopKey* key = keyOf(message)) {
        describeKey(line, *key, message, before, after, sampleRate);
    }
    // An empty span has no room even for the terminator, and size() - 1 below would wrap round to
    // a huge number.
    if (text.empty()) {
        return 0;
    }
    // A span of 8 receives at most 7 characters and the terminator, which the returned length
    // leaves out.
    const std::size_t written = std::min(line.length, text.size() - 1);
    std::copy(line.text, line.text + written, text.begin());
    text[written] = '\0';
    return written;
}

std::string describeAction(const MidiMessage& message, const LoopSummary& before, const LoopSummary& after,
                           double sampleRate) {
    // As large as Line's own buffer, so nothing is cut here; the two sizes should change together.
    char text[128];
    const std::size_t length = describeAction(message, before, after, sampleRate, text);
    return std::string(text, length);
}

}  // namespace vornelio
