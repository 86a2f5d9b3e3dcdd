#include "KeyMap.h"

#include <cctype>

namespace live {

namespace {

using Action = KeyBinding::Action;
using vornelio::LoopAction;

constexpr KeyBinding loop(char key, LoopAction action) { return {key, Action::loopKey, action, 0, ""}; }
constexpr KeyBinding newLoop(char key, std::uint8_t seconds, const char* label) {
    return {key, Action::newLoop, LoopAction::clear, seconds, label};
}
constexpr KeyBinding other(char key, Action action, const char* label) {
    return {key, action, LoopAction::clear, 0, label};
}

// Letters that say what the key does where they can.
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
    newLoop('1', 1, "1-8 new loop of 1-8 s"),
    newLoop('2', 2, nullptr),
    newLoop('3', 3, nullptr),
    newLoop('4', 4, nullptr),
    newLoop('5', 5, nullptr),
    newLoop('6', 6, nullptr),
    newLoop('7', 7, nullptr),
    newLoop('8', 8, nullptr),
    other('[', Action::programDown, "[ ] program"),
    other(']', Action::programUp, nullptr),
    other('q', Action::quit, "q quit"),
};

// "c clear", "space pedal": the key as typed, then what it does; a label that names its keys itself
// stands alone.
std::string legendEntry(const KeyBinding& binding) {
    if (binding.action == Action::loopKey) {
        std::string entry{binding.key, ' '};
        for (const char c : vornelio::loopKey(binding.loopAction).name) {
            entry += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return entry;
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

std::string keyLegend() {
    std::string legend = "keys:";
    for (const KeyBinding& binding : kBindings) {
        if (binding.label != nullptr) {
            legend += legend.size() > 5 ? ", " : " ";
            legend += legendEntry(binding);
        }
    }
    return legend;
}

}  // namespace live
