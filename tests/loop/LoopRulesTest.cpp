// The loop library's length rules (shapeAfter) against the engine itself: the same messages go to a
// LoopEngine and to a LoopShape, and after every one the two must agree on the length and the octave
// switch. The tools that cannot ask the instrument (the renderer's --laps, the soak's memory) rely on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "loop/KeyMap.h"
#include "loop/LoopEngine.h"
#include "loop/LoopRules.h"
#include "support/LoopEngineTestAccess.h"

namespace vornelio {
namespace {

using Access = LoopEngineTestAccess;

constexpr std::int32_t kNoteOff = 0x80;
constexpr std::int32_t kAftertouch = 0xA0;
constexpr std::int32_t kProgramChange = 0xC0;

// A message as the engine takes it, in a block of `channels` channels.
struct Message {
    std::int32_t status;
    std::int8_t data1, data2;
    std::int32_t channels;
};

Message key(std::int8_t note, std::int32_t channels = 1) { return {kNoteOn, note, 100, channels}; }
Message newLoop(std::int8_t value, std::int32_t channels = 1) {
    return {kControlChange, kNewLoopController, value, channels};
}

constexpr std::int8_t kClear = 36, kOctave = 55, kFold = 82, kRepeat = 84, kMirror = 87;

// An engine and a shape that start from the same loop.
class Twins {
public:
    // `length` 0: the loop the engine starts with.
    explicit Twins(std::int32_t length) {
        EXPECT_TRUE(engine_.initLoop());
        if (length > 0) {
            restart(length, false);
        }
    }

    void restart(std::int32_t length, bool octaveDown) {
        Access::setLoop(engine_, std::vector<float>(static_cast<std::size_t>(length), 0.25f));
        Access::state(engine_).octaveDown = octaveDown;
        shape_ = {length, octaveDown};
    }

    // Sends the message to both; a failure names it as `where`.
    void send(const Message& m, const std::string& where) {
        engine_.startBlock(m.channels);
        engine_.handleMidiMessage(m.status, m.data1, m.data2);
        shape_ = shapeAfter(shape_, m.status, m.data1, m.data2, m.channels);
        ASSERT_EQ(engine_.state().loopLength, shape_.length) << where;
        ASSERT_EQ(engine_.state().octaveDown, shape_.octaveDown) << where;
    }

    const LoopShape& shape() const { return shape_; }

private:
    LoopEngine engine_;
    LoopShape shape_;
};

struct RulesCase {
    const char* name;
    std::int32_t length;  // 0: the loop the engine starts with
    std::vector<Message> messages;
    LoopShape after;
};

TEST(LoopRules, ShapeAfterFollowsTheEngineThroughEveryLimit) {
    constexpr std::int32_t kSecond = kSamplesPerSecond;
    const RulesCase cases[] = {
        {"the first loop stretched, compressed and stretched",
         0,
         {key(kOctave), key(kOctave), key(kOctave)},
         {8 * kSecond, true}},
        {"after a clear the stretch doubles again",
         1000,
         {key(kOctave), key(kClear), key(kOctave), key(kOctave)},
         {2000, false}},
        {"a stretch to exactly 2^24, and none past it",
         1 << 23,
         {key(kOctave), key(kClear), key(kOctave)},
         {1 << 24, false}},
        {"one element more than half of 2^24 is not stretched",
         (1 << 23) + 1,
         {key(kOctave)},
         {(1 << 23) + 1, false}},
        {"repeat and mirror stop at 8 mono seconds",
         0,
         {newLoop(8), key(kRepeat), key(kMirror), key(kFold), key(kMirror)},
         {8 * kSecond, false}},
        {"the stereo limit is twice the mono one, as the block's channels say",
         0,
         {newLoop(8, 2), key(kRepeat, 2), newLoop(0, 2), key(kRepeat, 2), key(kFold), key(kRepeat)},
         {8 * kSecond, false}},
        {"new loops: 0 gives 4 s, past 8 gives 8, invalid bytes none",
         0,
         {newLoop(1), newLoop(9), newLoop(127), newLoop(-1), newLoop(-128), newLoop(0), newLoop(3, 2)},
         {6 * kSecond, false}},
        {"a new loop turns the octave switch back",
         0,
         {key(kOctave), newLoop(2), key(kOctave)},
         {4 * kSecond, true}},
        {"one element is neither folded nor compressed",
         2,
         {key(kOctave), key(kFold), key(kFold), key(kFold), key(kOctave), key(kClear), key(kOctave)},
         {2, true}},
        {"an odd length compresses to its lower half",
         5,
         {key(kOctave), key(kFold), key(kOctave)},
         {2, false}},
        {"repeat and mirror keep the switch",
         0,
         {key(kOctave), key(kFold), key(kRepeat), key(kOctave), key(kMirror)},
         {8 * kSecond, false}},
        {"what is no press changes nothing",
         0,
         {{kNoteOn, kOctave, 0, 1},
          {kNoteOn, kOctave, -1, 1},
          {kNoteOff, kOctave, 100, 1},
          {kAftertouch, kFold, 100, 1},
          {kControlChange, kOctave, 100, 1},
          {kControlChange, kSustainPedal, 127, 2},
          {kProgramChange, kNewLoopController, 1, 1},
          {kNoteOn, kOctave - 1, 100, 1},
          {kNoteOn, kRepeat + 1, 100, 1},
          {kControlChange, kNewLoopController - 1, 8, 1}},
         {4 * kSecond, false}},
    };
    for (const RulesCase& c : cases) {
        SCOPED_TRACE(c.name);
        Twins twins(c.length);
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            twins.send(c.messages[i], "message " + std::to_string(i));
            ASSERT_FALSE(testing::Test::HasFatalFailure());
        }
        EXPECT_EQ(twins.shape(), c.after);
    }
}

// A random performance over every key, controller 127's values (the invalid ones too) and both channel
// counts, with messages in between that do nothing. A loop that grows past a million elements is
// replaced by a small one, so that the rewrites stay cheap.
TEST(LoopRules, ShapeAfterFollowsTheEngineThroughARandomPerformance) {
    std::mt19937 rng(20261219u);
    const auto below = [&rng](std::uint32_t n) { return static_cast<std::int32_t>(rng() % n); };
    Twins twins(1 + below(64));
    for (int step = 0; step < 4000; ++step) {
        const std::int32_t channels = 1 + below(2);
        const std::int32_t choice = below(100);
        Message m{};
        if (choice < 65) {
            // Mostly presses; now and then a velocity of 0 or a byte past 0x7F, which press nothing.
            const std::int8_t velocity =
                below(10) == 0 ? static_cast<std::int8_t>(-below(129)) : 1 + below(127);
            m = {kNoteOn, kLoopKeys[below(std::size(kLoopKeys))].note, velocity, channels};
        } else if (choice < 70) {
            m = newLoop(static_cast<std::int8_t>(below(256) - 128), channels);
        } else if (choice < 80) {
            m = {kControlChange, kSustainPedal, static_cast<std::int8_t>(below(128)), channels};
        } else {
            const std::int32_t statuses[] = {kNoteOff, kNoteOn, kAftertouch, kControlChange, kProgramChange};
            m = {statuses[below(std::size(statuses))], static_cast<std::int8_t>(below(128)),
                 static_cast<std::int8_t>(below(128)), channels};
        }
        twins.send(m, "step " + std::to_string(step) + ": " + std::to_string(m.status) + " " +
                          std::to_string(m.data1) + " " + std::to_string(m.data2) + " in " +
                          std::to_string(channels) + " channels");
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        if (twins.shape().length > (1 << 20)) {
            twins.restart(1 + below(64), below(2) == 0);
        }
    }
}

}  // namespace
}  // namespace vornelio
