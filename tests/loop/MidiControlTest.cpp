// Decoded MIDI messages: the pedal, controller 127 and the position and direction keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loop/LoopEngine.h"
#include "support/LoopEngineTestAccess.h"

namespace vornelio {
namespace {

using Access = LoopEngineTestAccess;

// Sends status and data bytes to an engine and checks which messages act and what they change. The
// tests reach the engine's own state through the reference from state(), so they can set values
// before a message and read the outcome after it. NewLoop adds channel counts and controller
// values to the same fixture, to cover the loops that controller 127 makes.
constexpr std::int32_t kNoteOn = 0x90;
constexpr std::int32_t kNoteOff = 0x80;
constexpr std::int32_t kControl = 0xB0;

class MidiControl : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.initLoop()); }

    LoopState& state() { return Access::state(engine); }

    LoopEngine engine;
};

TEST_F(MidiControl, Key48FlipsDirectionOnEveryNoteOnWithVelocity) {
    engine.handleMidiMessage(kNoteOn, 48, 100);
    EXPECT_TRUE(state().reverse);
    engine.handleMidiMessage(kNoteOn, 48, 1);
    EXPECT_FALSE(state().reverse);
    engine.handleMidiMessage(kNoteOn, 48, 0);  // velocity 0 is not a press
    // This note-off has a velocity above 0, so only its status keeps it from counting as a press.
    engine.handleMidiMessage(kNoteOff, 48, 64);
    EXPECT_FALSE(state().reverse);
}

TEST_F(MidiControl, UnmappedKeysStatusesAndControllersChangeNothing) {
    state().playPos = 1234;
    state().markPos = 99;
    struct Message {
        std::int32_t status;
        std::int8_t data1, data2;
    };
    // Near misses of messages that act: keys next to mapped ones, mapped keys under other
    // statuses, and controller 63 beside the pedal's 64. If {0xE0, 72, 100} were taken for a
    // press, the play position would jump from 1234 to 99.
    const Message messages[] = {{kNoteOn, 49, 100}, {kNoteOn, 35, 100},  {kNoteOn, 92, 100}, {kNoteOn, 72, 0},
                                {kNoteOn, 72, -1},  {0xA0, 72, 100},     {0xC0, 48, 100},    {0xE0, 72, 100},
                                {kControl, 1, 127}, {kControl, 63, 127}, {0xF0, 127, 1}};
    for (const Message& m : messages) {
        engine.handleMidiMessage(m.status, m.data1, m.data2);
    }
    EXPECT_EQ(state().playPos, 1234);
    EXPECT_EQ(state().markPos, 99);
    EXPECT_EQ(state().loopLength, 176400);
    EXPECT_FALSE(state().reverse);
    EXPECT_FALSE(state().recording);
}

TEST_F(MidiControl, MarkKeysStoreAndRecallThePlayPosition) {
    state().playPos = 500;
    engine.handleMidiMessage(kNoteOn, 72, 100);  // the mark is 0 after construction
    EXPECT_EQ(state().playPos, 0);

    state().playPos = 321;
    engine.handleMidiMessage(kNoteOn, 75, 100);
    engine.handleMidiMessage(kNoteOn, 72, 100);
    EXPECT_EQ(state().playPos, 321);
    EXPECT_EQ(state().markPos, 321);
    // Moving away first makes the second recall visible, and shows that recalling the mark does
    // not use it up.
    state().playPos = 7;
    engine.handleMidiMessage(kNoteOn, 72, 100);
    EXPECT_EQ(state().playPos, 321);
}

TEST_F(MidiControl, PedalAbove64Records) {
    // The expected values alternate, so each message has to change the switch. 64 itself is still
    // off, and so is -1, which is the byte 0xFF read as signed.
    const std::pair<std::int8_t, bool> cases[] = {{65, true}, {64, false}, {127, true},
                                                  {0, false}, {100, true}, {-1, false}};
    for (const auto& [value, recording] : cases) {
        engine.handleMidiMessage(kControl, 64, value);
        EXPECT_EQ(state().recording, recording) << int(value);
    }
}

struct NewLoopCase {
    std::int32_t channels;
    std::int8_t value;
    std::int32_t length;
};

class NewLoop : public MidiControl, public testing::WithParamInterface<NewLoopCase> {};

// Without the cast the std::int8_t would be printed as a character.
void PrintTo(const NewLoopCase& c, std::ostream* os) { *os << c.channels << " channels, value " << int(c.value); }

TEST_P(NewLoop, MakesAnEmptyLoopOfTheGivenSeconds) {
    const NewLoopCase& c = GetParam();
    engine.startBlock(c.channels);  // the channel count of the block whose events these are
    Access::setLoop(engine, {1, 2, 3, 4});
    state().playPos = 3;
    state().markPos = 2;
    state().reverse = true;
    state().octaveDown = true;
    state().recordGain = 0.5f;
    engine.handleMidiMessage(kControl, 127, c.value);
    // The length is seconds * 44100 * channels, where value 0 gives 4 seconds and values above 8
    // give 8. One channel with 3 makes 132300, two with 1 make 88200, and one with 100 makes
    // 352800.
    EXPECT_EQ(state().loopLength, c.length);
    const std::vector<float> loop = Access::loop(engine);
    for (float v : loop) {
        // Fatal, so that a loop full of wrong values reports one failure instead of hundreds of
        // thousands.
        ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(state().playPos, 0);
    EXPECT_EQ(state().markPos, 0);
    EXPECT_FALSE(state().reverse);
    EXPECT_FALSE(state().octaveDown);
    EXPECT_EQ(state().recordGain, 0.5f);
    EXPECT_EQ(state().channels, c.channels);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, NewLoop,
    testing::Values(NewLoopCase{1, 0, 176400}, NewLoopCase{2, 0, 352800}, NewLoopCase{2, 1, 88200},
                    NewLoopCase{1, 8, 352800}, NewLoopCase{2, 8, 705600}, NewLoopCase{1, 9, 352800},
                    NewLoopCase{1, 100, 352800}, NewLoopCase{2, 127, 705600}, NewLoopCase{1, 3, 132300}),
    [](const testing::TestParamInfo<NewLoopCase>& info) {
        return std::to_string(info.param.channels) + "ch_value" + std::to_string(info.param.value);
    });

TEST_F(MidiControl, NewLoopOfTheSameLengthStillEmptiesAndResets) {
    engine.handleMidiMessage(kControl, 64, 127);
    state().loopBuffer[10] = 1.0f;
    state().playPos = 10;
    state().markPos = 5;
    state().reverse = true;
    // 4 * 44100 for one channel is the length the loop already has, so an engine that skipped the
    // work for equal lengths would fail here.
    engine.handleMidiMessage(kControl, 127, 4);
    EXPECT_EQ(state().loopLength, 176400);
    EXPECT_EQ(state().loopBuffer[10], 0.0f);
    EXPECT_EQ(state().playPos, 0);
    EXPECT_EQ(state().markPos, 0);
    EXPECT_FALSE(state().reverse);
    EXPECT_TRUE(state().recording);  // the pedal stays down: recording goes on into the new loop
}

TEST_F(MidiControl, NewLoopIgnoresAValueByteOutsideMidi) {
    Access::setLoop(engine, {1, 2, 3});
    state().playPos = 2;
    // As signed bytes the two values are -128 and -1. Neither may be treated as 0, which would
    // replace the loop with an empty one of 4 seconds.
    engine.handleMidiMessage(kControl, 127, static_cast<std::int8_t>(0x80));
    engine.handleMidiMessage(kControl, 127, static_cast<std::int8_t>(0xFF));
    EXPECT_EQ(Access::loop(engine), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(state().playPos, 2);
}

}  // namespace
}  // namespace vornelio
