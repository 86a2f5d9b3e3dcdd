#include "KeyMap.h"

namespace live {

namespace {

using Action = KeyBinding::Action;

// Letters that say what the key does where they can; the MIDI keys are the instrument's own.
constexpr KeyBinding kBindings[] = {
    {' ', Action::pedal, 64, "space pedal"},
    {'c', Action::loopKey, 36, "c clear"},
    {'r', Action::loopKey, 48, "r reverse"},
    {'o', Action::loopKey, 55, "o octave"},
    {'j', Action::loopKey, 72, "j jump to mark"},
    {'m', Action::loopKey, 75, "m mark"},
    {'f', Action::loopKey, 82, "f fold"},
    {'d', Action::loopKey, 84, "d repeat"},
    {'i', Action::loopKey, 87, "i mirror"},
    {'x', Action::loopKey, 91, "x mix reverse"},
    {'1', Action::newLoop, 1, "1-8 new loop of 1-8 s"},
    {'2', Action::newLoop, 2, nullptr},
    {'3', Action::newLoop, 3, nullptr},
    {'4', Action::newLoop, 4, nullptr},
    {'5', Action::newLoop, 5, nullptr},
    {'6', Action::newLoop, 6, nullptr},
    {'7', Action::newLoop, 7, nullptr},
    {'8', Action::newLoop, 8, nullptr},
    {'[', Action::programDown, 0, "[ ] program"},
    {']', Action::programUp, 0, nullptr},
    {'q', Action::quit, 0, "q quit"},
};

}  // namespace

std::span<const KeyBinding> keyBindings() { return kBindings; }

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
            legend += binding.label;
        }
    }
    return legend;
}

}  // namespace live
