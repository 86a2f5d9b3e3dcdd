#include "instrument/ActionText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "loop/LoopRules.h"
#include "loop/MusicalTime.h"

namespace vornelio {

namespace {

// Lines are short; a line is built in one of these and then copied out.
struct Line {
    char text[128] = {};
    std::size_t length = 0;

    Line& add(const char* more) {
        for (; *more != '\0' && length + 1 < sizeof text; ++more) {
            text[length++] = *more;
        }
        text[length] = '\0';
        return *this;
    }
    Line& addLower(std::string_view name) {
        for (char c : name) {
            const char lower[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(c))), '\0'};
            add(lower);
        }
        return *this;
    }
    // Elements as the seconds they last at the host's rate, "1.23 s".
    Line& addSeconds(std::int64_t elements, std::int32_t channels, double sampleRate) {
        const double seconds =
            sampleRate > 0.0 ? static_cast<double>(elements) / (channels == 2 ? 2 : 1) / sampleRate : 0.0;
        char number[32];
        std::snprintf(number, sizeof number, "%.2f s", seconds);
        return add(number);
    }
};

LoopShape shapeOf(const LoopSummary& view) { return {view.loopLength, view.octaveDown}; }

bool isNewLoop(const MidiMessage& message) {
    return (message.status & 0xF0) == kControlChange && message.data1 == kNewLoopController;
}

bool isPedal(const MidiMessage& message) {
    return (message.status & 0xF0) == kControlChange && message.data1 == kSustainPedal;
}

const LoopKey* keyOf(const MidiMessage& message) {
    return (message.status & 0xF0) == kNoteOn && message.data2 > 0 ? findLoopKey(message.data1) : nullptr;
}

bool musical(const ActionRules& rules) { return rules.longestFrames > 0; }

// The longest loop repeat and mirror may make, in elements.
std::int32_t longestLoop(const LoopSummary& view, const ActionRules& rules) {
    return musical(rules) ? (view.channels == 2 ? 2 : 1) * rules.longestFrames : maxLoopLength(view.channels);
}

// The shape the rules give the loop after `message`.
LoopShape expectedShape(const MidiMessage& message, const LoopSummary& before, const ActionRules& rules) {
    const LoopShape shape = shapeOf(before);
    if (musical(rules)) {
        if (isNewLoop(message)) {
            return {(before.channels == 2 ? 2 : 1) * rules.newLoopFrames, false};
        }
        const LoopKey* key = keyOf(message);
        if (key != nullptr && (key->action == LoopAction::repeat || key->action == LoopAction::mirror)) {
            return doubleFits(shape.length, longestLoop(before, rules))
                       ? LoopShape{2 * shape.length, shape.octaveDown}
                       : shape;
        }
    }
    return shapeAfter(shape, message.status & 0xF0, static_cast<std::int8_t>(message.data1),
                      static_cast<std::int8_t>(message.data2), before.channels);
}

// Why the rules leave the shape as it is for `action`.
void addRefusal(Line& line, LoopAction action, const LoopSummary& before, double sampleRate,
                const ActionRules& rules) {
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
                .addSeconds(longestLoop(before, rules), before.channels, sampleRate);
            return;
        default: line.add("the loop is too short"); return;
    }
}

void describeKey(Line& line, const LoopKey& key, const MidiMessage& message, const LoopSummary& before,
                 const LoopSummary& after, double sampleRate, const ActionRules& rules) {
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
    switch (actionOutcome(message, before, after, rules)) {
        case ActionOutcome::ignored:
            line.addLower(key.name).add(" ignored: ");
            addRefusal(line, key.action, before, sampleRate, rules);
            return;
        case ActionOutcome::failed:
            line.addLower(key.name).add(" failed: no memory for the new loop");
            return;
        default: break;
    }
    if (key.action == LoopAction::octave) {
        line.add(after.octaveDown ? "octave down: " : "octave up: ");
    } else {
        line.addLower(key.name).add(": ");
    }
    line.addSeconds(after.loopLength, after.channels, sampleRate);
}

}  // namespace

ActionOutcome actionOutcome(const MidiMessage& message, const LoopSummary& before, const LoopSummary& after,
                            const ActionRules& rules) noexcept {
    if (isPedal(message) || (isNewLoop(message) && musical(rules) && rules.freeLength)) {
        return ActionOutcome::done;
    }
    if (isNewLoop(message)) {
        return shapeOf(after) == expectedShape(message, before, rules) ? ActionOutcome::done
                                                                       : ActionOutcome::failed;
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
    const LoopShape expected = expectedShape(message, before, rules);
    if (expected == shapeOf(before)) {
        return ActionOutcome::ignored;
    }
    return shapeOf(after) == expected ? ActionOutcome::done : ActionOutcome::failed;
}

std::size_t describeAction(const MidiMessage& message, const LoopSummary& before, const LoopSummary& after,
                           double sampleRate, std::span<char> text, const ActionRules& rules) noexcept {
    Line line;
    if (isPedal(message)) {
        const auto value = static_cast<std::int8_t>(message.data2);
        line.add((musical(rules) ? pedalDownFrom64(value) : pedalDown(value)) ? "pedal down: recording"
                                                                              : "pedal up: playing");
    } else if (isNewLoop(message) && musical(rules) && rules.freeLength) {
        line.add("new loop: the first take sets its length");
    } else if (isNewLoop(message)) {
        if (actionOutcome(message, before, after, rules) == ActionOutcome::failed) {
            line.add("new loop failed: no memory for it");
        } else {
            line.add("new loop ").addSeconds(after.loopLength, after.channels, sampleRate);
        }
    } else if (const LoopKey* key = keyOf(message)) {
        describeKey(line, *key, message, before, after, sampleRate, rules);
    }
    if (text.empty()) {
        return 0;
    }
    const std::size_t written = std::min(line.length, text.size() - 1);
    std::copy(line.text, line.text + written, text.begin());
    text[written] = '\0';
    return written;
}

std::string describeAction(const MidiMessage& message, const LoopSummary& before, const LoopSummary& after,
                           double sampleRate, const ActionRules& rules) {
    char text[128];
    const std::size_t length = describeAction(message, before, after, sampleRate, text, rules);
    return std::string(text, length);
}

}  // namespace vornelio
