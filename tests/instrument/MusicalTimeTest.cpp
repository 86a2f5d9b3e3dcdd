// The core in musical time where the front-ends' tests do not reach: a free take that reaches the longest
// loop, the settings switched while a loop waits or plays, a second prepare at another rate, and the rules
// of bars at their limits.
#include <gtest/gtest.h>

#include <memory>

#include "instrument/InstrumentCore.h"
#include "instrument/ParameterList.h"
#include "loop/MusicalTime.h"
#include "support/CorePlayer.h"

namespace vornelio {
namespace {

using namespace harness;

std::unique_ptr<InstrumentCore> musicalCore(std::int32_t channels, double rate) {
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create(TimeCount::musical);
    EXPECT_NE(core, nullptr);
    core->setChannels(channels);
    core->prepare({rate});
    return core;
}

TEST(MusicalTime, AFreeTakeThatReachesTheLongestLoopEndsThereAndRecordsOn) {
    // At 8 kHz the longest loop is 16 s: 128000 frames.
    auto core = musicalCore(2, 8000.0);
    CorePlayer player(*core);
    harness::Run run(player, 2);
    run.play(Block{16, {param(0, kFreeLength, 1.0)}});
    EXPECT_EQ(core->freeTake(), LoopEngine::FreeTake::waiting);
    EXPECT_EQ(core->loop().loopLength, 2) << "one silent frame while it waits";
    run.play(Block{1000, {pedal(10, true)}});
    EXPECT_EQ(core->freeTake(), LoopEngine::FreeTake::taking);
    // 990 frames of the take so far, then 128000 more reach the end, 990 frames ago.
    for (int n = 0; n < 128; ++n) {
        run.play(Block{1000, {}});
    }
    EXPECT_EQ(core->freeTake(), LoopEngine::FreeTake::none);
    EXPECT_TRUE(core->takeEndedAtLimit());
    EXPECT_EQ(core->loop().loopLength, 2 * 128000);
    EXPECT_TRUE(core->loop().recording) << "the pedal is still down: it overdubs from the start";
    EXPECT_EQ(core->loop().playPos, 2 * 990);
    // The next loop forgets the limit.
    run.play(Block{16, {pedal(0, false), param(0, kFreeLength, 0.0)}});
    run.play(Block{16, {midi(0, 0xB0, 127, 1)}});
    EXPECT_FALSE(core->takeEndedAtLimit());
    EXPECT_EQ(core->loop().loopLength, 2 * 8000);
}

TEST(MusicalTime, FreeLengthSwitchedOffWhileTheLoopWaitsGivesTheDefaultLoop) {
    auto core = musicalCore(1, 48000.0);
    CorePlayer player(*core);
    harness::Run run(player, 1);
    run.play(Block{16, {param(0, kFreeLength, 1.0), param(8, kFreeLength, 0.0)}});
    EXPECT_EQ(core->freeTake(), LoopEngine::FreeTake::none);
    EXPECT_EQ(core->loop().loopLength, 4 * 48000);
    // Switched on once the loop holds a take, it waits for the next controller 127.
    run.play(Block{4000, {pedal(0, true), pedal(3000, false)}});
    run.play(Block{16, {param(0, kFreeLength, 1.0)}});
    EXPECT_EQ(core->freeTake(), LoopEngine::FreeTake::none);
    run.play(Block{16, {midi(0, 0xB0, 127, 3)}});
    EXPECT_EQ(core->freeTake(), LoopEngine::FreeTake::waiting);
}

TEST(MusicalTime, APrepareAtAnotherRateRemakesTheUntouchedLoopAndKeepsOneWithContent) {
    auto core = InstrumentCore::create(TimeCount::musical);
    core->setChannels(2);
    core->prepare({44100.0});
    EXPECT_EQ(core->loop().loopLength, 2 * 4 * 44100);
    core->release();
    core->prepare({96000.0});
    EXPECT_EQ(core->loop().loopLength, 2 * 4 * 96000) << "untouched: remade at the new rate";
    CorePlayer player(*core);
    harness::Run run(player, 2);
    run.play(Block{2000, {pedal(0, true), pedal(1500, false)}});
    core->release();
    core->prepare({48000.0});
    EXPECT_EQ(core->loop().loopLength, 2 * 4 * 96000) << "with content: kept, its samples at the new rate";
    EXPECT_EQ(core->longestLoopFrames(), 16 * 48000);
    run.play(Block{16, {midi(0, 0xB0, 127, 8), press(8, 84)}});
    EXPECT_EQ(core->loop().loopLength, 2 * 16 * 48000) << "a new loop and its repeat at the new rate";
}

TEST(MusicalTime, BarsAreCutToTheWholeBarsThatFitTheLongestLoop) {
    const HostTime slow{30.0, TempoUnit::quarterNotes, 4.0, 4.0};  // 8 s a bar
    EXPECT_EQ(musicalLoopFrames(3, LengthUnit::bars, slow, 48000.0), 2 * 8 * 48000);
    const HostTime slower{10.0, TempoUnit::meterBeats, 3.0, 4.0};  // 18 s a bar
    EXPECT_EQ(musicalLoopFrames(1, LengthUnit::bars, slower, 48000.0), 16 * 48000);
    // A bar of a fraction of a frame's length is rounded: 140 BPM in 7/8 at 44.1 kHz is 66150 frames.
    const HostTime sevenEight{140.0, TempoUnit::quarterNotes, 7.0, 8.0};
    EXPECT_EQ(musicalLoopFrames(1, LengthUnit::bars, sevenEight, 44100.0), 66150);
    const HostTime odd{97.0, TempoUnit::quarterNotes, 4.0, 4.0};
    EXPECT_EQ(musicalLoopFrames(2, LengthUnit::bars, odd, 48000.0), 237526);  // 237525.77
    EXPECT_EQ(musicalLoopFrames(-1, LengthUnit::bars, odd, 48000.0), 0) << "no valid MIDI";
    EXPECT_EQ(takeFrames(10, LengthUnit::bars, sevenEight, 44100.0, 16 * 44100), 66150) << "at least a bar";
    EXPECT_FALSE((HostTime{0.0, TempoUnit::quarterNotes, 4.0, 4.0}.isSound()));
    EXPECT_FALSE((HostTime{120.0, TempoUnit::quarterNotes, 0.0, 4.0}.isSound()));
    EXPECT_EQ(longestLoopFrames(384000.0), 8 * 384000) << "above 192 kHz, 8 s beyond the reserve";
    EXPECT_EQ(reserveFrames(384000.0), 16 * 96000);
}

TEST(MusicalTime, TheVst2CountHasNoSettings) {
    auto core = InstrumentCore::create();
    core->setParameter(kControlChannel, 3.0f);
    core->setParameter(kLengthIn, 1.0f);
    EXPECT_EQ(core->parameter(kControlChannel), 0.0f);
    EXPECT_EQ(core->settings(), MusicalSettings{});
}

}  // namespace
}  // namespace vornelio
