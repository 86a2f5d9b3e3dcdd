// The instrument core: the two event timings, the block split at event frames, parameter changes inside a
// block, the channel set-up, the edit counter and the loop image mailboxes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "instrument/InstrumentCore.h"
#include "support/CorePlayer.h"
#include "support/Performance.h"

namespace vornelio {
namespace {

using namespace harness;
using Cues = std::vector<Cue>;
using Timing = CorePlayer::Timing;

std::unique_ptr<InstrumentCore> makeCore(std::int32_t channels = 1) {
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create();
    EXPECT_NE(core, nullptr);
    core->setChannels(channels);
    return core;
}

// Blocks played on a core from frame 0 of the phrase, with both outputs kept.
struct CoreRun {
    CoreRun(InstrumentCore& core, std::int32_t channels, Timing timing = Timing::sampleAccurate)
        : player(core, timing), run(player, channels) {}
    void block(std::uint32_t frames, const Cues& cues) { run.play(Block{frames, cues}); }
    const Take& take() const { return run.take; }

    CorePlayer player;
    Run run;
};

bool sameLoop(const InstrumentCore& a, const InstrumentCore& b) {
    const LoopState& x = a.loop();
    const LoopState& y = b.loop();
    return x.loopLength == y.loopLength && x.playPos == y.playPos && x.markPos == y.markPos &&
           x.recording == y.recording && x.reverse == y.reverse && x.octaveDown == y.octaveDown &&
           x.channels == y.channels && std::memcmp(&x.recordGain, &y.recordGain, sizeof(float)) == 0 &&
           std::memcmp(x.loopBuffer.data(), y.loopBuffer.data(), sizeof(float) * x.loopLength) == 0;
}

// A performance that reaches every key, both controllers and the parameters: a short loop recorded, then
// rewritten, reversed, marked and jumped to, with parameter changes along the way.
// It starts with a block without events: before any block has run, the VST 2 timing still sizes a new loop
// for one channel (see ChannelSetUpTakesEffectAtTheNextBlock).
std::vector<Cues> performance() {
    return {
        {},
        {midi(0, 0xB0, 127, 1), pedal(0, true)},
        {},
        {pedal(0, false), param(0, kDryMix, 0.5f)},
        {press(0, 84)},
        {press(0, 48), press(0, 75)},
        {press(0, 55)},
        {pedal(0, true), param(0, kFeedback, 0.75f)},
        {press(0, 87), pedal(0, false)},
        {press(0, 72), press(0, 82)},
        {press(0, 91)},
        {press(0, 55), midi(0, 0x93, 48, 1)},
        {press(0, 36), param(0, kLoopMix, 0.5f)},
        {midi(0, 0xB5, 127, 2), pedal(0, true)},
        {},
    };
}

class BothTimings : public testing::TestWithParam<std::int32_t> {};

TEST_P(BothTimings, EveryEventAtFrameZeroSoundsTheSame) {
    const std::int32_t channels = GetParam();
    auto vst = makeCore(channels);
    auto accurate = makeCore(channels);
    CoreRun a(*vst, channels, Timing::blockStart), b(*accurate, channels);
    // Blocks of uneven sizes, so that wraps, ramps and fades fall anywhere in them.
    const std::int32_t sizes[] = {4096, 1000, 777, 16384, 3, 2500};
    int n = 0;
    for (const Cues& events : performance()) {
        const std::int32_t frames = sizes[n++ % 6];
        a.block(frames, events);
        b.block(frames, events);
        ASSERT_TRUE(sameLoop(*vst, *accurate)) << "after block " << n;
    }
    EXPECT_EQ(difference(a.take(), b.take()), "");
    EXPECT_EQ(vst->parameter(kDryMix), 0.5f);
    EXPECT_EQ(accurate->parameter(kDryMix), 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Channels, BothTimings, testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Mono" : "Stereo"; });

// An event at frame k of a block acts exactly where the same run, cut by hand into two blocks at k with the
// event between them, acts.
TEST(SampleAccurateBlock, AnEventInsideABlockActsAtItsFrame) {
    struct Case {
        const char* what;
        Cue event;
        std::int32_t channels;
    };
    const Case cases[] = {
        {"pedal down", pedal(0, true), 1},
        {"pedal down in stereo", pedal(0, true), 2},
        {"reverse", press(0, 48), 1},
        {"new loop", midi(0, 0xB0, 127, 1), 2},
        {"dry mix", param(0, kDryMix, 1.0f), 1},
    };
    for (const Case& c : cases) {
        for (std::int32_t k : {1, 300, 4095}) {
            SCOPED_TRACE(testing::Message() << c.what << " at frame " << k);
            auto whole = makeCore(c.channels);
            auto split = makeCore(c.channels);
            CoreRun a(*whole, c.channels), b(*split, c.channels);
            Cue atK = c.event;
            atK.frame = static_cast<std::uint32_t>(k);
            a.block(4096, {atK});
            b.block(k, {});
            b.block(4096 - k, {c.event});
            // Two laps of the shortest loop afterwards, so that anything recorded comes back.
            for (int i = 0; i < 24; ++i) {
                a.block(4096, {});
                b.block(4096, {});
            }
            EXPECT_EQ(difference(a.take(), b.take()), "");
            EXPECT_TRUE(sameLoop(*whole, *split));
        }
    }
}

TEST(SampleAccurateBlock, RecordingStartsExactlyAtThePedalsFrame) {
    auto core = makeCore();
    CoreRun p(*core, 1);
    p.block(512, {pedal(200, true)});
    const SampleBuffer& loop = core->loop().loopBuffer;
    EXPECT_EQ(loop[199], 0.0f);
    EXPECT_NE(loop[200], 0.0f);
    EXPECT_EQ(loop[200], 0.005f * phrase(200, 0) + 0.95f * 0.0f);
}

// Frames beyond the block count as its end, frames before an earlier event's count as that event's, and
// every event is applied, however many share a frame.
TEST(SampleAccurateBlock, EventsKeepTheirOrderAndNoneIsDropped) {
    struct Case {
        const char* what;
        Cues inBlock;               // given to the sample-accurate block
        std::int32_t cut;           // where the hand-made run applies the events
        std::size_t firstAfterCut;  // events from this index on go after the cut
    };
    const Case cases[] = {
        {"beyond the block", {press(5000, 48)}, 512, 0},
        {"far beyond the block", {press(0xFFFFFFFFu, 48)}, 512, 0},
        {"earlier than the previous", {press(300, 75), press(100, 72), press(100, 48)}, 300, 0},
        {"five at one frame",
         {press(64, 48), press(64, 48), press(64, 48), press(64, 48), press(64, 48)},
         64,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto whole = makeCore();
        auto split = makeCore();
        CoreRun a(*whole, 1), b(*split, 1);
        a.block(512, {pedal(0, true)});
        b.block(512, {pedal(0, true)});
        a.block(512, c.inBlock);
        Cues after = c.inBlock;
        for (Cue& e : after) {
            e.frame = 0;
        }
        b.block(c.cut, {});
        if (c.cut < 512) {
            b.block(512 - c.cut, after);
        } else {
            for (const Cue& e : after) {
                split->handleEvent(coreEvent(e));
            }
        }
        for (int i = 0; i < 4; ++i) {
            a.block(512, {});
            b.block(512, {});
        }
        EXPECT_EQ(difference(a.take(), b.take()), "");
        EXPECT_TRUE(sameLoop(*whole, *split));
    }
}

TEST(SampleAccurateBlock, AParameterChangeIsHeardFromItsFrameAndKept) {
    auto core = makeCore();
    CoreRun p(*core, 1);
    p.block(256, {param(100, kDryMix, 1.0f), param(0, 7, 1.0f)});
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(p.take().left[i], 0.0f) << i;
    }
    for (int i = 100; i < 256; ++i) {
        ASSERT_EQ(p.take().left[i], phrase(i, 0)) << i;
    }
    EXPECT_EQ(core->parameter(kDryMix), 1.0f);
    EXPECT_EQ(core->bank().storedProgram(0)->dryMix, 1.0f);
}

TEST(SampleAccurateBlock, EventsApplyEvenWithoutOutputs) {
    auto core = makeCore();
    const float* inputs[2] = {nullptr, nullptr};
    const Block block{256, {press(10, 48), midi(20, 0xB0, 127, 2)}};
    core->process(inputs, nullptr, 256, coreEvents(block));
    EXPECT_TRUE(core->loop().reverse == false);  // the new loop plays forwards again
    EXPECT_EQ(core->loop().loopLength, 2 * 44100);
    EXPECT_EQ(core->loop().playPos, 0);
}

TEST(InstrumentCore, ChannelSetUpTakesEffectAtTheNextBlock) {
    auto core = makeCore();
    core->setChannels(2);
    core->handleMidi(0xB0, 127, 1);
    EXPECT_EQ(core->loop().loopLength, 44100) << "no stereo block has run yet";
    CoreRun p(*core, 2, Timing::blockStart);
    p.block(16, {});
    core->handleMidi(0xB0, 127, 1);
    EXPECT_EQ(core->loop().loopLength, 88200);
    // In the sample-accurate block, an event at its first frame already sees the block's channels.
    core->setChannels(1);
    CoreRun mono(*core, 1);
    mono.block(16, {midi(0, 0xB0, 127, 1)});
    EXPECT_EQ(core->loop().loopLength, 44100);
}

TEST(InstrumentCore, ShowsParameterValuesAsText) {
    auto core = makeCore();
    EXPECT_EQ(core->parameterText(kFeedback), "0.949999");
    core->setParameter(kLoopMix, 0.7f);
    EXPECT_EQ(core->parameterText(kLoopMix), "0.699999");
    EXPECT_EQ(core->parameterText(3), "");
    EXPECT_EQ(InstrumentCore::valueText(-0.5f), "-0.50000");
}

TEST(InstrumentCore, CountsTheEditsASessionKeeps) {
    struct Case {
        const char* what;
        std::uint8_t status, data1, data2;
        bool edits;
    };
    const Case cases[] = {
        {"pedal down", 0xB0, 64, 127, false},
        {"pedal up after recording", 0xB0, 64, 0, true},
        {"pedal up again", 0xB0, 64, 0, false},
        {"new loop", 0xB1, 127, 2, true},
        {"reverse", 0x90, 48, 1, true},
        {"mark", 0x9F, 75, 100, true},
        {"jump", 0x90, 72, 100, false},
        {"clear", 0x90, 36, 100, true},
        {"stretch", 0x90, 55, 100, true},
        {"fold", 0x90, 82, 100, true},
        {"repeat", 0x90, 84, 100, true},
        {"mirror", 0x90, 87, 100, true},
        {"mix reverse", 0x90, 91, 100, true},
        {"unmapped key", 0x90, 49, 100, false},
        {"velocity 0", 0x90, 48, 0, false},
        {"note off", 0x80, 48, 100, false},
        {"other controller", 0xB0, 7, 100, false},
    };
    auto core = makeCore();
    for (const Case& c : cases) {
        const std::uint32_t before = core->loopEdits();
        core->handleMidi(c.status, c.data1, c.data2);
        EXPECT_EQ(core->loopEdits() != before, c.edits) << c.what;
    }
}

// A loop with content, positions and switches that differ from a new instance's.
void makeSomething(InstrumentCore& core) {
    CoreRun p(core, 1);
    p.block(1000, {midi(0, 0xB0, 127, 1), pedal(0, true)});
    p.block(1000, {pedal(0, false), press(0, 48), press(0, 75)});
    p.block(777, {press(0, 55)});
}

TEST(LoopImage, CapturedAndRestoredWhileNoBlockRuns) {
    auto core = makeCore();
    makeSomething(*core);
    std::unique_ptr<LoopImage> image = core->captureLoop(std::chrono::milliseconds(0));
    ASSERT_NE(image, nullptr);
    const LoopState& s = core->loop();
    EXPECT_EQ(image->length(), s.loopLength);
    EXPECT_EQ(image->playPos, s.playPos);
    EXPECT_EQ(image->markPos, s.markPos);
    EXPECT_TRUE(image->reverse);
    EXPECT_TRUE(image->octaveDown);
    EXPECT_EQ(std::memcmp(image->content.data(), s.loopBuffer.data(), sizeof(float) * s.loopLength), 0);

    // Into a fresh instance: it plays on exactly as the original does.
    auto twin = makeCore();
    const std::uint32_t edits = twin->loopEdits();
    ASSERT_TRUE(twin->restoreLoop(std::move(image)));
    EXPECT_NE(twin->loopEdits(), edits);
    CoreRun a(*core, 1), b(*twin, 1);
    for (int i = 0; i < 30; ++i) {
        a.block(4000, {});
        b.block(4000, {});
    }
    EXPECT_EQ(difference(a.take(), b.take()), "");
}

TEST(LoopImage, AnUnplayableImageIsRefusedAndChangesNothing) {
    auto core = makeCore();
    makeSomething(*core);
    auto twin = makeCore();
    makeSomething(*twin);
    auto image = [] {
        auto i = std::make_unique<LoopImage>();
        i->content = SampleBuffer::zeros(10);
        return i;
    };
    auto emptyLoop = std::make_unique<LoopImage>();
    auto playOutside = image();
    playOutside->playPos = 10;
    auto markOutside = image();
    markOutside->markPos = -1;
    auto threeChannels = image();
    threeChannels->channels = 3;
    EXPECT_FALSE(core->restoreLoop(nullptr));
    EXPECT_FALSE(core->restoreLoop(std::move(emptyLoop)));
    EXPECT_FALSE(core->restoreLoop(std::move(playOutside)));
    EXPECT_FALSE(core->restoreLoop(std::move(markOutside)));
    EXPECT_FALSE(core->restoreLoop(std::move(threeChannels)));
    EXPECT_TRUE(sameLoop(*core, *twin));
}

// Once blocks may run, the audio thread makes the copy and takes the restored loop, at block boundaries.
TEST(LoopImage, WhilePreparedTheBlocksServeTheMailboxes) {
    auto core = makeCore();
    makeSomething(*core);
    core->prepare({48000.0});
    EXPECT_EQ(core->captureLoop(std::chrono::milliseconds(20)), nullptr) << "no block ran to make the copy";

    auto image = std::make_unique<LoopImage>();
    image->content = SampleBuffer::zeros(3);
    image->content[0] = 1.0f;
    image->content[1] = 2.0f;
    image->content[2] = 3.0f;
    image->playPos = 2;
    const ParameterValues values{0.5f, 2.0f, 0.0f};
    ASSERT_TRUE(core->restoreLoop(std::move(image), &values));
    EXPECT_NE(core->loop().loopLength, 3) << "taken over only by a block";
    EXPECT_EQ(core->parameter(kLoopMix), 1.0f) << "the values come with the loop";
    const std::int32_t before = core->loop().loopLength;

    CoreRun p(*core, 1);
    p.block(2, {});
    EXPECT_EQ(core->loop().loopLength, 3);
    EXPECT_EQ(p.take().left, (std::vector<float>{6.0f, 2.0f}))
        << "the restored loop at the restored Loop Mix";
    EXPECT_EQ(core->parameter(kFeedback), 0.5f);
    EXPECT_EQ(core->bank().storedProgram(0)->loopMix, 2.0f);
    EXPECT_TRUE(core->hasReleased());
    core->collectReleased();
    EXPECT_FALSE(core->hasReleased());
    EXPECT_NE(before, 3);
    core->release();
    std::unique_ptr<LoopImage> copy = core->captureLoop(std::chrono::milliseconds(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->length(), 3);
    EXPECT_EQ(copy->playPos, 1);
}

// A restore still waiting when blocks stop is taken over then: nothing else would take it.
TEST(LoopImage, ReleaseTakesOverAWaitingRestore) {
    auto core = makeCore(2);
    core->prepare({44100.0});
    auto image = std::make_unique<LoopImage>();
    image->content = SampleBuffer::zeros(5);
    image->markPos = 4;
    ASSERT_TRUE(core->restoreLoop(std::move(image)));
    core->release();
    EXPECT_EQ(core->loop().loopLength, 5);
    EXPECT_EQ(core->loop().markPos, 4);
    EXPECT_FALSE(core->hasReleased());
    // A capture says which channels the instance is set up for, whether or not a block has run.
    std::unique_ptr<LoopImage> copy = core->captureLoop(std::chrono::milliseconds(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->channels, 2);
}

}  // namespace
}  // namespace vornelio
