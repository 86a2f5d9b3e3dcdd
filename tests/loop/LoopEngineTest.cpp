// The audio path: mixing, overdub with the 32-bit gain ramp, the fade after release, the element to
// channel mapping and the position wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "loop/LoopEngine.h"
#include "support/LoopEngineTestAccess.h"

namespace vornelio {
namespace {

using Access = LoopEngineTestAccess;

// The three levels are, in order, the feedback on old content while recording, the loop's share of
// the output and the dry input's share.
constexpr LoopParams kProgramZero{0.95f, 1.0f, 0.0f};

// Drives an engine with whole blocks of known input and keeps the outputs of the last block.
class Player {
public:
    // The checks here are EXPECT because an ASSERT returns from its function, which a constructor
    // cannot do. The channel count stays a plain member, so a test may change it between two runs.
    explicit Player(std::int32_t channels = 1) : channels(channels) { EXPECT_TRUE(engine.initLoop()); }

    // The length of in0 sets the number of frames, so a second input that is given must be at
    // least as long. Left out, it becomes silence rather than a null pointer. Position, gain and
    // loop carry over from one run to the next.
    void run(const std::vector<float>& in0, const LoopParams& params, const std::vector<float>& in1 = {}) {
        const auto frames = static_cast<std::int32_t>(in0.size());
        // No test here expects -99, so a sample that the engine fails to write shows up in the
        // comparison.
        out0.assign(in0.size(), -99.0f);
        out1.assign(in0.size(), -99.0f);
        std::vector<float> second = in1.empty() ? std::vector<float>(in0.size(), 0.0f) : in1;
        const float* inputs[2] = {in0.data(), second.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        engine.processBlock(inputs, outputs, channels, frames, params);
    }

    // The reference is writable: tests use it to set position, gain or direction directly and so
    // skip the frames that would lead there.
    LoopState& state() { return Access::state(engine); }

    LoopEngine engine;
    std::int32_t channels;
    std::vector<float> out0, out1;
};

TEST(LoopEngine, StartsWithASilentFourSecondLoop) {
    Player player;
    const LoopState& s = player.state();
    // Four seconds at 44100 elements a second, one element per mono frame.
    EXPECT_EQ(s.loopLength, 176400);
    EXPECT_EQ(s.playPos, 0);
    EXPECT_EQ(s.markPos, 0);
    EXPECT_EQ(s.recordGain, 0.0f);
    EXPECT_FALSE(s.recording);
    EXPECT_FALSE(s.reverse);
    EXPECT_FALSE(s.octaveDown);
    EXPECT_EQ(s.channels, 1);
    const std::vector<float> loop = Access::loop(player.engine);
    for (float v : loop) {
        ASSERT_EQ(v, 0.0f);
    }

    // Program 0 plays the loop and no dry signal: silence for any input until something is recorded.
    player.run(std::vector<float>(4096, 0.75f), kProgramZero);
    for (std::size_t i = 0; i < player.out0.size(); ++i) {
        ASSERT_EQ(player.out0[i], 0.0f);
        ASSERT_EQ(player.out1[i], 0.0f);
    }
}

TEST(LoopEngine, OutputMixesLoopAndDryAndCopiesMonoToBothOutputs) {
    Player player;
    Access::setLoop(player.engine, {0.5f, -0.25f, 2.0f});
    // Four frames over three elements: the last frame wraps to element 0, which leaves the
    // position at 1. All factors are short binary fractions, so the expected sums, such as 0.5 *
    // -0.25 + 0.25 * 2 = 0.375, are exact.
    player.run({1.0f, 2.0f, 3.0f, 4.0f}, {0.0f, 0.5f, 0.25f});
    const std::vector<float> expected = {0.5f * 0.5f + 0.25f * 1.0f, 0.5f * -0.25f + 0.25f * 2.0f,
                                         0.5f * 2.0f + 0.25f * 3.0f, 0.5f * 0.5f + 0.25f * 4.0f};
    EXPECT_EQ(player.out0, expected);
    EXPECT_EQ(player.out1, player.out0);
    EXPECT_EQ(player.state().playPos, 1);
    // Nothing is recorded: the loop plays back unchanged whatever the feedback.
    EXPECT_EQ(Access::loop(player.engine), (std::vector<float>{0.5f, -0.25f, 2.0f}));
}

// The gain steps by 0.005 before it is used, so element 0 already holds one step. In 32-bit
// arithmetic 200 steps sum to 0.9999992, still below 1, so a 201st step follows and the gain rests
// at 1.0049993. A gain computed by multiplication, in double precision or with a clamp at 1 would
// give other values.
TEST(LoopEngine, RecordingRampsTheGainUpInThirtyTwoBitSteps) {
    Player player;
    player.engine.setRecording(127);
    // Feedback 0 and a constant input of 1 leave the gain of every frame in its element.
    player.run(std::vector<float>(300, 1.0f), {0.0f, 1.0f, 0.0f});
    const std::vector<float> loop = Access::loop(player.engine);
    EXPECT_EQ(loop[0], 0.005f);
    EXPECT_EQ(loop[0], 0.004999999888241291f);
    EXPECT_EQ(loop[199], 0.9999992f);
    EXPECT_LT(loop[199], 1.0f);
    EXPECT_EQ(loop[200], 1.0049993f);
    for (int i = 200; i < 300; ++i) {
        ASSERT_EQ(loop[i], 1.0049993f) << i;
    }
    // The block wrote elements 0 to 299, so the next one must still be silent.
    EXPECT_EQ(loop[300], 0.0f);
    EXPECT_EQ(player.state().recordGain, 1.0049993f);
}

TEST(LoopEngine, OverdubAddsInputToTheScaledOldContent) {
    Player player;
    Access::setLoop(player.engine, {0.5f, 0.5f, 0.5f, 0.5f});
    // Starting at the resting gain skips the ramp: it is already past 1, so both frames use the
    // same factor. Each written element becomes 1.0049993 * 0.25 + 0.5 * 0.5, about 0.50125.
    Access::state(player.engine).recordGain = 1.0049993f;
    player.engine.setRecording(127);
    player.run({0.25f, 0.25f}, {0.5f, 1.0f, 0.0f});
    EXPECT_EQ(
        Access::loop(player.engine),
        (std::vector<float>{1.0049993f * 0.25f + 0.5f * 0.5f, 1.0049993f * 0.25f + 0.5f * 0.5f, 0.5f, 0.5f}));
    // Each output uses the element from before the write of the same step.
    EXPECT_EQ(player.out0, (std::vector<float>{0.5f, 0.5f}));
}

// The fade subtracts 0.005 before each use, starting from 1.0049993. After 201 steps rounding
// leaves about 9.7e-8, still above zero, so a 202nd step takes the gain to -0.0049999, where it
// stays. Elements from 202 on are therefore untouched.
TEST(LoopEngine, ReleaseFadesOutOverExactly202Frames) {
    Player player;
    player.engine.setRecording(127);
    player.run(std::vector<float>(400, 1.0f), {0.0f, 1.0f, 0.0f});
    player.engine.setRecording(0);
    // Feedback 1 keeps the old content, so each faded element gains exactly the fade's gain.
    Access::setLoop(player.engine, std::vector<float>(1000, 0.0f));
    // The 400 recorded frames moved the position on; going back to 0 makes the element index equal
    // to the frame index of the fade.
    player.state().playPos = 0;
    player.run(std::vector<float>(600, 1.0f), {1.0f, 1.0f, 0.0f});
    const std::vector<float> loop = Access::loop(player.engine);
    EXPECT_EQ(loop[0], 1.0049993f - 0.005f);
    EXPECT_EQ(loop[200], 9.6857548e-8f);
    EXPECT_EQ(loop[201], -0.004999903f);
    for (int i = 202; i < 1000; ++i) {
        ASSERT_EQ(loop[i], 0.0f) << i;
    }
    EXPECT_EQ(player.state().recordGain, -0.004999903f);

    // A later recording ramps up from the resting value and reaches full gain in its 202nd frame.
    player.engine.setRecording(127);
    Access::setLoop(player.engine, std::vector<float>(1000, 0.0f));
    player.state().playPos = 0;
    player.run(std::vector<float>(300, 1.0f), {0.0f, 1.0f, 0.0f});
    const std::vector<float> again = Access::loop(player.engine);
    // The first step from -0.004999903 lands just above zero, so this ramp needs one frame more
    // than one that starts at 0, which reaches full gain at index 200.
    EXPECT_EQ(again[0], 9.6857548e-8f);
    EXPECT_LT(again[200], 1.0f);
    EXPECT_EQ(again[201], 1.0049993f);
}

TEST(LoopEngine, StereoReleaseStopsChannelOneAtOnceWhileChannelZeroFades) {
    Player player(2);
    Access::setLoop(player.engine, std::vector<float>(1000, 0.0f));
    // Recording is off, so a gain above zero is enough to start the fade without recording first.
    player.state().recordGain = 1.0049993f;
    // Input 1 carries 2.0, so a write to channel 1 would leave a nonzero element. 450 stereo
    // frames take 900 of the 1000 elements, so nothing is visited twice.
    player.run(std::vector<float>(450, 1.0f), {1.0f, 1.0f, 0.0f}, std::vector<float>(450, 2.0f));
    const std::vector<float> loop = Access::loop(player.engine);
    for (int frame = 0; frame < 450; ++frame) {
        const float gain = loop[2 * frame];
        if (frame < 201) {
            ASSERT_GT(gain, 0.0f) << frame;
        }
        ASSERT_EQ(loop[2 * frame + 1], 0.0f) << frame;  // channel 1 is not written during a fade
    }
    EXPECT_EQ(loop[2 * 201], -0.004999903f);
    EXPECT_EQ(loop[2 * 202], 0.0f);
}

TEST(LoopEngine, RecordedSoundIsHeardOneLapLater) {
    Player player;
    Access::setLoop(player.engine, std::vector<float>(8, 0.0f));
    player.state().recordGain = 1.0049993f;
    player.engine.setRecording(127);
    // Eight mono frames are exactly one lap: the position is back at element 0 for the second run,
    // and the outputs are silent because each element is read before it is written.
    player.run({1, 2, 3, 4, 5, 6, 7, 8}, {0.0f, 1.0f, 0.0f});
    for (float v : player.out0) {
        EXPECT_EQ(v, 0.0f);
    }
    player.engine.setRecording(0);
    player.state().recordGain = 0.0f;
    player.run(std::vector<float>(8, 0.0f), {0.0f, 1.0f, 0.0f});
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(player.out0[i], 1.0049993f * static_cast<float>(i + 1));
    }
}

// The size of out0 also sets how many frames the case runs.
struct WrapCase {
    const char* name;
    std::int32_t channels;
    bool reverse;
    std::int32_t startPos;
    std::vector<float> out0;
    std::vector<float> out1;
    std::int32_t endPos;
};

class LoopEngineWrap : public testing::TestWithParam<WrapCase> {};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// the object's bytes.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

TEST_P(LoopEngineWrap, VisitsElementsInOrder) {
    const WrapCase& c = GetParam();
    Player player(c.channels);
    // Each value is its index plus 10, so the outputs spell out the order in which elements were
    // visited.
    Access::setLoop(player.engine, {10, 11, 12, 13, 14});
    player.state().reverse = c.reverse;
    player.state().playPos = c.startPos;
    player.run(std::vector<float>(c.out0.size(), 0.0f), {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(player.out0, c.out0);
    EXPECT_EQ(player.out1, c.out1);
    EXPECT_EQ(player.state().playPos, c.endPos);
}

// Backwards in stereo, channel 0 still takes the first element visited: from position 0 the visits
// are 0, 4, 3, 2, 1, 0, which gives 10, 13, 11 on output 0 and 14, 12, 10 on output 1, and the
// next position is 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoopEngineWrap,
    testing::Values(WrapCase{"MonoForward", 1, false, 3, {13, 14, 10, 11}, {13, 14, 10, 11}, 2},
                    WrapCase{"MonoBackward", 1, true, 1, {11, 10, 14, 13}, {11, 10, 14, 13}, 2},
                    // Stereo takes neighbouring elements, channel 0 first; an odd length makes the
                    // channels swap their elements from one lap to the next.
                    WrapCase{
                        "StereoForwardOddLength", 2, false, 0, {10, 12, 14, 11, 13}, {11, 13, 10, 12, 14}, 0},
                    WrapCase{"StereoBackward", 2, true, 0, {10, 13, 11}, {14, 12, 10}, 4}),
    [](const testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

TEST(LoopEngine, ChannelChangeKeepsTheLoopAndAdvancesTwoElementsPerFrame) {
    Player player(1);
    Access::setLoop(player.engine, {10, 11, 12, 13, 14, 15});
    player.run({0, 0}, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(player.state().playPos, 2);
    player.channels = 2;
    // The new count arrives with the block itself. Two stereo frames take elements 2 to 5, and the
    // position wraps to 0.
    player.run({0, 0}, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(player.state().channels, 2);
    EXPECT_EQ(player.state().loopLength, 6);
    EXPECT_EQ(player.out0, (std::vector<float>{12, 14}));
    EXPECT_EQ(player.out1, (std::vector<float>{13, 15}));
    EXPECT_EQ(player.state().playPos, 0);
}

// Recording is on and the position is 7, so a frame processed by mistake would move the position,
// raise the gain or change an output.
TEST(LoopEngine, EmptyOrNegativeBlockOnlySetsTheChannelCount) {
    for (std::int32_t frames : {0, -5}) {
        LoopEngine engine;
        ASSERT_TRUE(engine.initLoop());
        Access::state(engine).playPos = 7;
        engine.setRecording(127);
        float out0 = -1.0f, out1 = -2.0f, in = 1.0f;
        const float* inputs[2] = {&in, &in};
        float* outputs[2] = {&out0, &out1};
        engine.processBlock(inputs, outputs, 2, frames, kProgramZero);
        EXPECT_EQ(engine.state().channels, 2);
        EXPECT_EQ(engine.state().playPos, 7);
        EXPECT_EQ(engine.state().recordGain, 0.0f);
        EXPECT_EQ(out0, -1.0f);
        EXPECT_EQ(out1, -2.0f);
        EXPECT_EQ(engine.state().loopBuffer[7], 0.0f);
    }
}

// In place, each input sample must be read before the output of the same frame overwrites it. 700
// stereo frames pass 1400 elements through a loop of 301, more than four laps, so a wrong sample
// would also come back through the recorded content.
TEST(LoopEngine, InPlaceBuffersGiveTheSameResultAsSeparateOnes) {
    std::vector<float> in0(700), in1(700);
    for (std::size_t i = 0; i < in0.size(); ++i) {
        in0[i] = static_cast<float>(i % 17) * 0.125f - 1.0f;
        in1[i] = static_cast<float>(i % 5) * -0.25f;
    }
    // None of the levels is zero, so feedback, loop and dry input all reach the result.
    const LoopParams params{0.7f, 0.9f, 0.3f};

    Player separate(2);
    separate.engine.setRecording(100);
    Access::setLoop(separate.engine, std::vector<float>(301, 0.125f));
    separate.run(in0, params, in1);

    LoopEngine inPlace;
    ASSERT_TRUE(inPlace.initLoop());
    inPlace.setRecording(100);
    Access::setLoop(inPlace, std::vector<float>(301, 0.125f));
    std::vector<float> buf0 = in0, buf1 = in1;
    const float* inputs[2] = {buf0.data(), buf1.data()};
    float* outputs[2] = {buf0.data(), buf1.data()};
    inPlace.processBlock(inputs, outputs, 2, 700, params);

    EXPECT_EQ(buf0, separate.out0);
    EXPECT_EQ(buf1, separate.out1);
    EXPECT_EQ(Access::loop(inPlace), Access::loop(separate.engine));
}

// Recording goes on without input: silence is added and the old content is still scaled by the
// feedback, so 1, 2, 3 become 0.5, 1, 1.5. The outputs hold the values from before that write, and
// the dry level of 1 adds nothing.
TEST(LoopEngine, MissingInputPlaysAsSilence) {
    Player player;
    Access::setLoop(player.engine, {1, 2, 3});
    float out0[3], out1[3];
    const float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {out0, out1};
    player.engine.setRecording(127);
    player.engine.processBlock(inputs, outputs, 1, 3, {0.5f, 1.0f, 1.0f});
    EXPECT_EQ(std::vector<float>(out0, out0 + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(Access::loop(player.engine), (std::vector<float>{0.5f, 1.0f, 1.5f}));
}

}  // namespace
}  // namespace vornelio
