// The six keys that rewrite the loop: their results in mono and stereo, the positions and switches they
// leave, their length limits, the cases where they must do nothing, and a long random performance.
#include "loop/LoopEngine.h"
#include "support/LoopEngineTestAccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace vornelio {
namespace {

using Access = LoopEngineTestAccess;

// Presses keys on a loop engine and compares the loop's content, positions and switches with exact
// expected values. Tables of before-and-after loops drive Transform, while TransformPair presses
// two keys in a row on seeded random loops and checks identities between the transformations, so
// it needs no hand-written results. Both set the channel count first, then the content, then the
// positions. The remaining tests press keys at and just past the largest allowed lengths, and mix
// random presses with processed blocks on one engine.
constexpr std::int32_t kNoteOn = 0x90;
constexpr std::int8_t kClear = 36;
constexpr std::int8_t kOctave = 55;
constexpr std::int8_t kFold = 82;
constexpr std::int8_t kRepeat = 84;
constexpr std::int8_t kMirror = 87;
constexpr std::int8_t kMixReverse = 91;

void press(LoopEngine& engine, std::int8_t key) { engine.handleMidiMessage(kNoteOn, key, 100); }

std::vector<float> randomLoop(std::mt19937& rng, std::int32_t length) {
    std::vector<float> loop(static_cast<std::size_t>(length));
    for (float& v : loop) {
        // The draw of 0 to 2000 is made signed before 1000 is taken off, otherwise small draws
        // would wrap round to huge unsigned values. A draw of 0 gives -1.0 and 2000 gives 1.0.
        v = static_cast<float>(static_cast<std::int32_t>(rng() % 2001) - 1000) / 1000.0f;
    }
    return loop;
}

// A loop with its positions and switches, before or after one key press.
struct Loop {
    std::vector<float> content;
    // Element indexes into the interleaved content, not frames: in a stereo loop position 3 is
    // channel 1 of frame 1.
    std::int32_t playPos, markPos;
    bool octaveDown, reverse;
};

// One key press on a small loop. The engine also records with a gain of 0.25 throughout, which no
// transformation may touch.
struct TransformCase {
    const char* name;
    std::int32_t channels;
    std::int8_t key;
    Loop before, after;
};

class Transform : public testing::TestWithParam<TransformCase> {};

// googletest finds this overload through the argument's namespace, so it must stay beside
// TransformCase; failures then show the case's name.
void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

TEST_P(Transform, GivesTheLoopPositionsAndSwitches) {
    const TransformCase& c = GetParam();
    LoopEngine engine;
    ASSERT_TRUE(engine.initLoop());
    // The channel count must be in place before the press, since it shapes the result: {1, 10, 2,
    // 20} stretches to 1, 10, 1, 10, ... in stereo but would give 1, 1, 10, 10, ... in mono.
    engine.startBlock(c.channels);
    Access::setLoop(engine, c.before.content);
    LoopState& s = Access::state(engine);
    s.playPos = c.before.playPos;
    s.markPos = c.before.markPos;
    s.octaveDown = c.before.octaveDown;
    s.reverse = c.before.reverse;
    s.recording = true;
    s.recordGain = 0.25f;

    press(engine, c.key);

    // Exact comparison works because floats hold these small whole numbers and their sums exactly.
    // In StereoFoldWithOddHalfMixesTheChannels the half is 3 elements, so 1 + 20, 10 + 3 and 2 +
    // 30 give 21, 13, 32.
    EXPECT_EQ(Access::loop(engine), c.after.content);
    EXPECT_EQ(s.loopLength, static_cast<std::int32_t>(c.after.content.size()));
    // A fold keeps a position below the new length and halves one at or past it, rounding down:
    // with 10 elements folded to 5, position 4 stays, 5 becomes 2 and 7 becomes 3. With 5 elements
    // folded to 2, position 4 halves to 2, which is outside, and so ends at 1.
    EXPECT_EQ(s.playPos, c.after.playPos);
    // An octave press scales both positions as plain element indexes, in stereo too: stretching
    // takes 3 to 6 and 1 to 2, and compressing halves them, rounding down.
    EXPECT_EQ(s.markPos, c.after.markPos);
    // The octave key chooses its direction by this switch: false stretches and sets it, true
    // compresses and clears it.
    EXPECT_EQ(s.octaveDown, c.after.octaveDown);
    EXPECT_EQ(s.reverse, c.after.reverse);
    EXPECT_TRUE(s.recording);
    EXPECT_EQ(s.recordGain, 0.25f);
    EXPECT_EQ(s.channels, c.channels);
}

std::string caseName(const testing::TestParamInfo<TransformCase>& info) { return info.param.name; }

// Stereo loops use a for channel 0 and b for channel 1: a0 = 1, b0 = 10, a1 = 2, b1 = 20, and so on.
// Each case reads {name, channels, key, before, after}, each loop {content, playPos, markPos,
// octaveDown, reverse}.
// clang-format off
const TransformCase kWorkedExamples[] = {
    {"MonoMirror", 1, kMirror, {{1, 2, 3}, 2, 1, false, true}, {{1, 2, 3, 3, 2, 1}, 2, 1, false, true}},
    {"MonoMixReverse", 1, kMixReverse, {{1, 2, 3}, 2, 1, false, false}, {{4, 4, 4}, 2, 1, false, false}},
    {"MonoRepeat", 1, kRepeat, {{1, 2, 3}, 2, 1, true, true}, {{1, 2, 3, 1, 2, 3}, 2, 1, true, true}},
    {"MonoFoldDropsTheOddLastElement", 1, kFold,
     {{1, 2, 3, 4, 5}, 1, 0, false, true}, {{4, 6}, 1, 0, false, true}},
    {"MonoStretch", 1, kOctave, {{1, 2}, 1, 0, false, true}, {{1, 1, 2, 2}, 2, 0, true, true}},
    {"MonoStretchOfFour", 1, kOctave,
     {{1, 2, 3, 4}, 3, 2, false, false}, {{1, 1, 2, 2, 3, 3, 4, 4}, 6, 4, true, false}},
    {"MonoCompress", 1, kOctave,
     {{1, 2, 3, 4, 5, 6, 7, 8}, 7, 3, true, false}, {{1, 3, 5, 7}, 3, 1, false, false}},
    {"StereoMirrorSwapsTheChannels", 2, kMirror,
     {{1, 10, 2, 20}, 3, 0, false, false}, {{1, 10, 2, 20, 20, 2, 10, 1}, 3, 0, false, false}},
    {"StereoStretchDoublesFrames", 2, kOctave,
     {{1, 10, 2, 20}, 3, 1, false, false}, {{1, 10, 1, 10, 2, 20, 2, 20}, 6, 2, true, false}},
    {"StereoCompressKeepsEverySecondFrame", 2, kOctave,
     {{1, 10, 1, 10, 2, 20, 2, 20}, 6, 7, true, true}, {{1, 10, 2, 20}, 3, 3, false, true}},
    {"StereoCompressOfEight", 2, kOctave,
     {{1, 2, 3, 4, 5, 6, 7, 8}, 7, 3, true, false}, {{1, 2, 5, 6}, 3, 1, false, false}},
    {"StereoFoldWithOddHalfMixesTheChannels", 2, kFold,
     {{1, 10, 2, 20, 3, 30}, 4, 1, false, false}, {{21, 13, 32}, 2, 1, false, false}},
    {"StereoMixReverseSwapsTheChannels", 2, kMixReverse,
     {{1, 10, 2, 20}, 1, 2, false, true}, {{21, 12, 12, 21}, 1, 2, false, true}},
    {"StereoRepeat", 2, kRepeat,
     {{1, 10, 2}, 0, 2, false, false}, {{1, 10, 2, 1, 10, 2}, 0, 2, false, false}},
    {"ClearKeepsLengthAndPositions", 1, kClear,
     {{1, 2, 3}, 2, 1, true, true}, {{0, 0, 0}, 2, 1, false, false}},
    {"StereoClear", 2, kClear, {{1, 10, 2, 20}, 3, 2, false, true}, {{0, 0, 0, 0}, 3, 2, false, false}},
    {"FoldHalvesPlayPosInTheSecondHalf", 1, kFold,
     {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 7, 3, false, false}, {{5, 7, 9, 11, 13}, 3, 3, false, false}},
    {"FoldHalvesPlayPosOnTheHalf", 1, kFold,
     {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 5, 3, false, false}, {{5, 7, 9, 11, 13}, 2, 3, false, false}},
    {"FoldKeepsPlayPosInTheFirstHalf", 1, kFold,
     {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 3, false, false}, {{5, 7, 9, 11, 13}, 4, 3, false, false}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(WorkedExamples, Transform, testing::ValuesIn(kWorkedExamples), caseName);

// The choices where the plain rules would break the invariants. Each case fails without its rule.
// clang-format off
const TransformCase kEdgeRules[] = {
    // A result with no element leaves everything as it was, octaveDown included.
    {"FoldOfOneElementDoesNothing", 1, kFold, {{5}, 0, 0, true, true}, {{5}, 0, 0, true, true}},
    {"CompressOfOneElementDoesNothing", 1, kOctave, {{5}, 0, 0, true, false}, {{5}, 0, 0, true, false}},
    {"StereoCompressOfOneElementDoesNothing", 2, kOctave, {{5}, 0, 0, true, true}, {{5}, 0, 0, true, true}},
    // A halved position that lands on the new length goes to the last element.
    {"FoldPlayPosOnTheLastElement", 1, kFold,
     {{1, 2, 3, 4, 5}, 4, 0, false, false}, {{4, 6}, 1, 0, false, false}},
    {"CompressPositionsOnTheLastElement", 1, kOctave,
     {{1, 2, 3, 4, 5}, 4, 4, true, false}, {{1, 3}, 1, 1, false, false}},
    // After a fold the mark follows the play position's rule.
    {"FoldHalvesMarkInTheSecondHalf", 1, kFold,
     {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 7, false, false}, {{5, 7, 9, 11, 13}, 0, 3, false, false}},
    {"FoldHalvesMarkOnTheLastElement", 1, kFold,
     {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 9, false, false}, {{5, 7, 9, 11, 13}, 0, 4, false, false}},
    {"FoldHalvesMarkOnTheHalf", 1, kFold,
     {{1, 2, 3, 4, 5}, 0, 2, false, false}, {{4, 6}, 0, 1, false, false}},
    {"FoldMarkOnTheOddLastElement", 1, kFold,
     {{1, 2, 3, 4, 5}, 1, 4, false, false}, {{4, 6}, 1, 1, false, false}},
    // Stereo with an odd length: the trailing element is handled as a one-channel frame. That
    // nothing is read or written outside the arrays shows under the address sanitizer.
    {"StereoStretchDoublesTheTrailingElement", 2, kOctave,
     {{1, 10, 2, 20, 3}, 4, 2, false, false}, {{1, 10, 1, 10, 2, 20, 2, 20, 3, 3}, 8, 4, true, false}},
    {"StereoStretchOfOneElement", 2, kOctave, {{7}, 0, 0, false, false}, {{7, 7}, 0, 0, true, false}},
    {"StereoCompressTakesTheTrailingElementFromItsEvenIndex", 2, kOctave,
     {{1, 10, 1, 10, 2, 20, 2, 20, 3, 3}, 9, 8, true, false}, {{1, 10, 2, 20, 3}, 4, 4, false, false}},
    {"StereoCompressOfSevenElements", 2, kOctave,
     {{1, 2, 3, 4, 5, 6, 7}, 6, 5, true, false}, {{1, 2, 5}, 2, 2, false, false}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(EdgeRules, Transform, testing::ValuesIn(kEdgeRules), caseName);

class TransformPair : public testing::TestWithParam<std::tuple<std::int32_t, std::int32_t>> {
protected:
    void SetUp() override {
        channels = std::get<0>(GetParam());
        length = std::get<1>(GetParam());
        // The seeds differ between instances as long as lengths stay below 1000, and each instance
        // gets the same loop in every run: two channels with length 33 use 2033.
        std::mt19937 rng(static_cast<std::uint32_t>(1000 * channels + length));
        content = randomLoop(rng, length);
        ASSERT_TRUE(engine.initLoop());
        engine.startBlock(channels);
        Access::setLoop(engine, content);
        // The last element is the position closest to falling outside when the length changes. For
        // a loop of one element both positions are 0.
        playPos = length - 1;
        markPos = length / 2;
        Access::state(engine).playPos = playPos;
        Access::state(engine).markPos = markPos;
    }

    LoopState& state() { return Access::state(engine); }

    LoopEngine engine;
    std::int32_t channels = 1, length = 1, playPos = 0, markPos = 0;
    std::vector<float> content;
};

// The switch starts as false, so the first press stretches and the second compresses. In stereo
// with length 3, {a0, b0, a1} becomes {a0, b0, a0, b0, a1, a1}; every second frame and the
// trailing element from index 4 give the original back.
TEST_P(TransformPair, StretchThenCompressRestoresTheLoop) {
    press(engine, kOctave);
    EXPECT_EQ(state().loopLength, 2 * length);
    EXPECT_TRUE(state().octaveDown);
    press(engine, kOctave);
    EXPECT_EQ(Access::loop(engine), content);
    EXPECT_EQ(state().playPos, playPos);
    EXPECT_EQ(state().markPos, markPos);
    EXPECT_FALSE(state().octaveDown);
}

// Mirroring appends the reversed loop and folding adds the second half to the first, so element i
// becomes x[i] + x[n-1-i], the same sum the single key makes. For {1, 2, 3} the steps are {1, 2,
// 3, 3, 2, 1} and {4, 4, 4}.
TEST_P(TransformPair, MirrorThenFoldEqualsMixWithReverse) {
    LoopEngine mixed;
    ASSERT_TRUE(mixed.initLoop());
    mixed.startBlock(channels);
    Access::setLoop(mixed, content);
    Access::state(mixed).playPos = playPos;
    Access::state(mixed).markPos = markPos;
    press(mixed, kMixReverse);

    press(engine, kMirror);
    press(engine, kFold);
    EXPECT_EQ(Access::loop(engine), Access::loop(mixed));
    EXPECT_EQ(state().loopLength, length);
    // The mirrored loop has 2 * length elements, so both positions lie in its first half, where a
    // fold leaves them alone.
    EXPECT_EQ(state().playPos, playPos);
    EXPECT_EQ(state().markPos, markPos);
}

TEST_P(TransformPair, RepeatThenFoldDoublesEveryElement) {
    press(engine, kRepeat);
    EXPECT_EQ(state().loopLength, 2 * length);
    press(engine, kFold);
    std::vector<float> doubled = content;
    for (float& v : doubled) {
        // Doubling is exact in binary floating point and equals v + v, which the fold computes, so
        // no tolerance is needed.
        v *= 2.0f;
    }
    EXPECT_EQ(Access::loop(engine), doubled);
    EXPECT_EQ(state().playPos, playPos);
    EXPECT_EQ(state().markPos, markPos);
}

INSTANTIATE_TEST_SUITE_P(ChannelsAndLengths, TransformPair,
                         testing::Combine(testing::Values(1, 2), testing::Values(1, 2, 3, 4, 5, 7, 8, 33)),
                         [](const testing::TestParamInfo<std::tuple<std::int32_t, std::int32_t>>& info) {
                             return std::to_string(std::get<0>(info.param)) + "ch_length" +
                                    std::to_string(std::get<1>(info.param));
                         });

// The limit is 8 * 44100 = 352800 elements per channel. A new engine holds 176400 elements and
// counts as one channel until a block says otherwise.
TEST(TransformLimits, RepeatAndMirrorStopAtEightSecondsPerChannel) {
    for (const std::int8_t key : {kRepeat, kMirror}) {
        LoopEngine engine;
        ASSERT_TRUE(engine.initLoop());
        const LoopState& s = engine.state();
        press(engine, key);  // 176400 elements doubled equal the one-channel limit, which is allowed
        EXPECT_EQ(s.loopLength, 352800) << int(key);
        // An unchanged address shows that the refused press left the buffer itself in place, which
        // the length alone could not show.
        const float* before = s.loopBuffer.data();
        press(engine, key);
        EXPECT_EQ(s.loopLength, 352800) << int(key);
        EXPECT_EQ(s.loopBuffer.data(), before) << "the loop was replaced";

        // The limit follows the current channel count.
        engine.startBlock(2);
        // Two channels allow 705600, so 352800 may double once more; the press after it would need
        // 1411200 and is refused.
        press(engine, key);
        EXPECT_EQ(s.loopLength, 705600) << int(key);
        press(engine, key);
        EXPECT_EQ(s.loopLength, 705600) << int(key);
    }
}

TEST(TransformLimits, OneElementPastTheLimitDoesNothing) {
    struct Case {
        std::int32_t channels, length, expected;
    };
    // For one channel 176400 doubles to exactly 352800, while 176401 would need 352802 and must
    // keep its length. The stereo pair does the same around 705600.
    const Case cases[] = {{1, 176400, 352800}, {1, 176401, 176401}, {2, 352800, 705600}, {2, 352801, 352801}};
    for (const std::int8_t key : {kRepeat, kMirror}) {
        for (const Case& c : cases) {
            LoopEngine engine;
            ASSERT_TRUE(engine.initLoop());
            engine.startBlock(c.channels);
            std::vector<float> content(static_cast<std::size_t>(c.length), 0.0f);
            content.back() = 1.0f;
            Access::setLoop(engine, content);
            press(engine, key);
            EXPECT_EQ(engine.state().loopLength, c.expected) << int(key) << " " << c.length;
            // Holds in both outcomes: a refused press changes nothing, and repeat and mirror both
            // keep the original as their first half.
            EXPECT_EQ(engine.state().loopBuffer[c.length - 1], 1.0f);
        }
    }
}

// Clearing resets the switch but not the length, so the next octave press stretches instead of
// compressing. The length goes 3, 6, 6, 12, the play position 2, 4, 4, 8 and the mark 1, 2, 2, 4.
TEST(TransformLimits, ClearAfterStretchStretchesAgainFromTheDoubledLength) {
    LoopEngine engine;
    ASSERT_TRUE(engine.initLoop());
    Access::setLoop(engine, {1, 2, 3});
    Access::state(engine).playPos = 2;
    Access::state(engine).markPos = 1;
    press(engine, kOctave);
    press(engine, kClear);
    EXPECT_EQ(engine.state().loopLength, 6);
    EXPECT_FALSE(engine.state().octaveDown);
    press(engine, kOctave);
    EXPECT_EQ(Access::loop(engine), std::vector<float>(12, 0.0f));
    EXPECT_EQ(engine.state().playPos, 8);
    EXPECT_EQ(engine.state().markPos, 4);
    EXPECT_TRUE(engine.state().octaveDown);
}

TEST(TransformLimits, StretchStopsAtTwoToTheTwentyFourElements) {
    LoopEngine engine;
    ASSERT_TRUE(engine.initLoop());
    std::vector<float> content(std::size_t{1} << 23, 0.0f);
    content.back() = 3.0f;
    Access::setLoop(engine, content);
    content = {};
    Access::state(engine).playPos = (1 << 23) - 1;

    press(engine, kOctave);  // exactly 2^24 is allowed
    const LoopState& s = engine.state();
    // Fatal on failure, because the next check reads index 2^24 - 1 and would run past a shorter
    // buffer.
    ASSERT_EQ(s.loopLength, 1 << 24);
    EXPECT_EQ(s.loopBuffer[(1 << 24) - 1], 3.0f);
    EXPECT_EQ(s.playPos, (1 << 24) - 2);

    // Clear and stretch again: the loop would pass 2^24, so nothing happens, the switch included.
    press(engine, kClear);
    const float* before = s.loopBuffer.data();
    press(engine, kOctave);
    EXPECT_EQ(s.loopLength, 1 << 24);
    EXPECT_EQ(s.loopBuffer.data(), before);
    EXPECT_EQ(s.playPos, (1 << 24) - 2);
    EXPECT_FALSE(s.octaveDown);
}

// A long performance on small loops: after every key press the invariants hold, and the following
// block plays on from where the loop was, in the current direction.
TEST(TransformPerformance, RandomKeyPressesKeepTheLoopPlayable) {
    // Besides the six rewriting keys, 48 flips the direction, 72 moves the play position to the
    // mark and 75 stores the play position as the mark.
    constexpr std::int8_t kKeys[] = {kClear, 48, kOctave, 72, 75, kFold, kRepeat, kMirror, kMixReverse};
    std::mt19937 rng(20240607u);
    LoopEngine engine;
    ASSERT_TRUE(engine.initLoop());
    LoopState& s = Access::state(engine);
    Access::setLoop(engine, randomLoop(rng, 5));

    std::vector<float> in0(64), in1(64), out0(64), out1(64);
    for (float& v : in0) {
        v = static_cast<float>(rng() % 100) / 100.0f;
    }
    in1 = in0;
    const float* inputs[2] = {in0.data(), in1.data()};
    float* outputs[2] = {out0.data(), out1.data()};

    for (int step = 0; step < 100000; ++step) {
        if (rng() % 300 == 0) {  // now and then a fresh small loop, at a random place
            Access::setLoop(engine, randomLoop(rng, 1 + static_cast<std::int32_t>(rng() % 12)));
            // Drawn after the loop is replaced, so that both positions lie below the new length.
            s.playPos = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(s.loopLength));
            s.markPos = static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(s.loopLength));
        }
        // Folding once the loop passes 1024 elements keeps it small.
        const std::int8_t key = s.loopLength > 1024 ? kFold : kKeys[rng() % std::size(kKeys)];
        press(engine, key);
        // These checks are fatal because later lines rely on them: a length of 0 would divide by
        // zero in the expected position below.
        ASSERT_GE(s.loopLength, 1) << "step " << step << " key " << int(key);
        ASSERT_TRUE(s.loopBuffer) << "step " << step << " key " << int(key);
        ASSERT_GE(s.playPos, 0) << "step " << step << " key " << int(key);
        ASSERT_LT(s.playPos, s.loopLength) << "step " << step << " key " << int(key);
        ASSERT_GE(s.markPos, 0) << "step " << step << " key " << int(key);
        ASSERT_LT(s.markPos, s.loopLength) << "step " << step << " key " << int(key);

        if (rng() % 8 == 0) {
            engine.handleMidiMessage(0xB0, 64, rng() % 2 == 0 ? 0 : 127);
        }
        const auto channels = static_cast<std::int32_t>(1 + rng() % 2);
        const auto frames = static_cast<std::int32_t>(rng() % 48);
        // Each frame moves the position by one element per channel, backwards in reverse. A block
        // of 0 frames must leave it where it was.
        const std::int64_t moved = (s.reverse ? -1 : 1) * std::int64_t{frames} * channels;
        // The % operator keeps a negative sign, so the length is added and % applied again. With
        // length 5, position 1, reverse, 2 channels and 2 frames, moved is -4, and -3 becomes 2.
        // This has to come before processBlock, which advances s.playPos.
        const std::int64_t expected = ((s.playPos + moved) % s.loopLength + s.loopLength) % s.loopLength;
        engine.processBlock(inputs, outputs, channels, frames, {0.5f, 1.0f, 0.5f});
        ASSERT_EQ(s.playPos, expected) << "step " << step;
        ASSERT_EQ(s.channels, channels);
    }
}

}  // namespace
}  // namespace vornelio
