#include "live/KeyMap.h"

#include <algorithm>
#include <cmath>

#include "live/Text.h"
#include "programs/ProgramBank.h"

namespace live {

namespace {

using Action = KeyBinding::Action;
using vornelio::LoopAction;

constexpr KeyBinding loop(char key, LoopAction action) { return {key, Action::loopKey, action, 0, 0, 0, ""}; }
constexpr KeyBinding newLoop(char key, std::uint8_t seconds, const char* label) {
    return {key, Action::newLoop, LoopAction::clear, seconds, 0, 0, label};
}
// The down key's legend names the pair after the value; the up key's says nothing more.
constexpr KeyBinding value(char key, std::int32_t parameter, int step) {
    return {key,
            Action::parameter,
            LoopAction::clear,
            0,
            static_cast<std::int8_t>(parameter),
            static_cast<std::int8_t>(step),
            step < 0 ? "" : nullptr};
}
constexpr KeyBinding other(char key, Action action, const char* label) {
    return {key, action, LoopAction::clear, 0, 0, 0, label};
}

// Letters that say what the key does where they can; the values' pairs sit side by side on the home row,
// down on the left, up on the right.
constexpr KeyBinding kBindings[] = {
    other(' ', Action::pedal, "pedal"),
    loop('c', LoopAction::clear),
    loop('r', LoopAction::reverse),
    loop('o', LoopAction::octave),
    loop('j', LoopAction::jump),
    loop('m', LoopAction::mark),
    loop('f', LoopAction::fold),
    loop('d', LoopAction::repeat),
    loop('i', LoopAction::mirror),
    loop('x', LoopAction::mixReverse),
    newLoop('1', 1, "1-8 new loop of 1-8"),
    newLoop('2', 2, nullptr),
    newLoop('3', 3, nullptr),
    newLoop('4', 4, nullptr),
    newLoop('5', 5, nullptr),
    newLoop('6', 6, nullptr),
    newLoop('7', 7, nullptr),
    newLoop('8', 8, nullptr),
    other('[', Action::programDown, "[ ] program"),
    other(']', Action::programUp, nullptr),
    value('a', vornelio::kFeedback, -1),
    value('s', vornelio::kFeedback, +1),
    value('g', vornelio::kLoopMix, -1),
    value('h', vornelio::kLoopMix, +1),
    value('k', vornelio::kDryMix, -1),
    value('l', vornelio::kDryMix, +1),
    other('q', Action::quit, "q quit"),
};

// "c clear", "space pedal", "a s feedback -/+": the key as typed, then what it does; a label that names
// its keys itself stands alone, the new loops' with the unit their lengths count.
std::string legendEntry(const KeyBinding& binding, bool lengthsInBars) {
    if (binding.action == Action::newLoop) {
        return std::string(binding.label) + (lengthsInBars ? " bars" : " s");
    }
    if (binding.action == Action::loopKey) {
        return std::string{binding.key, ' '} + lowercase(vornelio::loopKey(binding.loopAction).name);
    }
    if (binding.action == Action::parameter) {
        std::string keys{binding.key};
        for (const KeyBinding& other : kBindings) {
            if (other.action == Action::parameter && other.parameter == binding.parameter && other.step > 0) {
                keys += std::string{' ', other.key};
            }
        }
        return keys + " " + lowercase(vornelio::ProgramBank::parameterName(binding.parameter)) + " -/+";
    }
    return binding.key == ' ' ? std::string("space ") + binding.label : binding.label;
}

}  // namespace

std::optional<KeyBinding> bindingFor(char key) {
    for (const KeyBinding& binding : kBindings) {
        if (binding.key == key) {
            return binding;
        }
    }
    return std::nullopt;
}

float steppedValue(float value, int step) {
    // A value a rounding away from a step counts as on it.
    constexpr double kSlack = 1e-4;
    const double steps = static_cast<double>(value) / kParameterStep;
    const double target = step > 0 ? std::floor(steps + kSlack) + 1.0 : std::ceil(steps - kSlack) - 1.0;
    return std::clamp(static_cast<float>(target * kParameterStep), 0.0f, 1.0f);
}

std::string keyLegend(int width, bool lengthsInBars) {
    std::string legend = "keys:";
    std::size_t lineStart = 0;
    for (const KeyBinding& binding : kBindings) {
        if (binding.label == nullptr) {
            continue;
        }
        const std::string entry = legendEntry(binding, lengthsInBars);
        const bool first = legend.size() == 5;
        // An entry that would reach the last column starts a line of its own; the comma stays on the line
        // it ends, which thus takes `width` characters at most.
        if (!first && width > 0 &&
            legend.size() - lineStart + 2 + entry.size() > static_cast<std::size_t>(width) - 1) {
            legend += ",\n";
            lineStart = legend.size();
            legend += "  " + entry;
        } else {
            legend += (first ? " " : ", ") + entry;
        }
    }
    return legend;
}

}  // namespace live
