// The terminal's key map: the pairs of keys that step the three values, the steps' arithmetic, and the
// legend that names every key within the terminal's width.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "live/KeyMap.h"
#include "programs/ProgramBank.h"

namespace {

using live::KeyBinding;

// These tests call the key map's free functions directly, so they need no terminal and no server.
// Tables of cases check what `bindingFor` and `steppedValue` return, one key or one step at a
// time. The unbroken legend from `keyLegend(0)` then serves as the reference against which the
// wrapped ones are put together again and compared.
TEST(KeyMap, APairOfKeysStepsEachValueDownAndUp) {
    struct Case {
        char key;
        std::int32_t parameter;
        int step;
    };
    const Case cases[] = {
        {'a', vornelio::kFeedback, -1}, {'s', vornelio::kFeedback, +1}, {'g', vornelio::kLoopMix, -1},
        {'h', vornelio::kLoopMix, +1},  {'k', vornelio::kDryMix, -1},   {'l', vornelio::kDryMix, +1},
    };
    for (const Case& c : cases) {
        const std::optional<KeyBinding> binding = live::bindingFor(c.key);
        // ASSERT rather than EXPECT: an unbound key gives an empty optional, and the lines below
        // dereference it.
        ASSERT_TRUE(binding) << c.key;
        EXPECT_EQ(binding->action, KeyBinding::Action::parameter) << c.key;
        EXPECT_EQ(binding->parameter, c.parameter) << c.key;
        EXPECT_EQ(binding->step, c.step) << c.key;
    }
    // The keys that were there before keep their actions.
    EXPECT_EQ(live::bindingFor('d')->loopAction, vornelio::LoopAction::repeat);
    EXPECT_EQ(live::bindingFor('x')->loopAction, vornelio::LoopAction::mixReverse);
    EXPECT_FALSE(live::bindingFor('z'));
}

TEST(KeyMap, StepsGoFivePercentOnTheirGridAndStopAtTheEnds) {
    struct Case {
        float value;
        int step;
        float stepped;
    };
    // A value off the grid goes to the next grid line, not a full step on: 0.93 steps up to 0.95
    // and down to 0.9, not to 0.98 or 0.88.
    const Case cases[] = {
        {0.95f, +1, 1.0f},  {1.0f, +1, 1.0f},  {0.95f, -1, 0.9f}, {0.0f, -1, 0.0f},  {0.05f, -1, 0.0f},
        {0.93f, +1, 0.95f}, {0.93f, -1, 0.9f}, {0.5f, +1, 0.55f}, {0.99f, +1, 1.0f}, {0.01f, -1, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(live::steppedValue(c.value, c.step), c.stepped) << c.value << " " << c.step;
    }
    // Twenty steps cross the whole range and land on its ends exactly.
    float value = 0.0f;
    // Each result is the next input, so a rounding error left by one step would add up over the
    // twenty. The ends are therefore compared exactly, the single steps above only to within float
    // rounding.
    for (int i = 0; i < 20; ++i) {
        value = live::steppedValue(value, +1);
    }
    EXPECT_EQ(value, 1.0f);
    for (int i = 0; i < 20; ++i) {
        value = live::steppedValue(value, -1);
    }
    EXPECT_EQ(value, 0.0f);
}

TEST(KeyMap, TheLegendNamesEveryKeyWithinTheWidth) {
    const std::string line = live::keyLegend(0);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(live::keyLegend(0, true).find("1-8 new loop of 1-8 bars"), std::string::npos);
    for (const char* part :
         {"keys: space pedal, c clear", "x mix with reverse", "1-8 new loop of 1-8 s,", "[ ] program",
          "a s feedback -/+", "g h loop mix -/+", "k l dry mix -/+", "q quit"}) {
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    }
    for (const int width : {80, 40}) {
        const std::string legend = live::keyLegend(width);
        std::istringstream lines(legend);
        std::string joined;
        int count = 0;
        for (std::string part; std::getline(lines, part); ++count) {
            EXPECT_LE(part.size(), static_cast<std::size_t>(width)) << part;
            // A continuation line starts with two characters of indent. Dropping them and putting
            // one space for the line break restores the unbroken text.
            joined += count == 0 ? part : " " + part.substr(2);
        }
        // With a single line the comparison below would say nothing about where the legend breaks.
        EXPECT_GT(count, 1) << legend;
        EXPECT_EQ(joined, line) << "broken elsewhere than between entries:\n" << legend;
    }
}

}  // namespace
