// The display: snapshots only while a display is open, the waveform overview as the loop is recorded and
// rewritten, the last action with its outcome, and the editor's event queue on the core's event path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instrument/InstrumentCore.h"
#include "loop/LoopRules.h"

namespace vornelio {
namespace {

constexpr std::int32_t kBlock = 256;

InstrumentEvent note(std::uint8_t key) { return InstrumentEvent::midiAt(0, 0x90, key, 100); }
InstrumentEvent pedal(bool down, std::uint32_t frame = 0) {
    return InstrumentEvent::midiAt(frame, 0xB0, 64, down ? 127 : 0);
}
InstrumentEvent newLoop(std::uint8_t seconds) { return InstrumentEvent::midiAt(0, 0xB0, 127, seconds); }

// A core set up at 48 kHz, played block by block with a tone or silence at its inputs.
struct Played {
    explicit Played(std::int32_t channels = 1) : core(InstrumentCore::create()) {
        core->setChannels(channels);
        core->prepare({48000.0});
    }
    void block(const std::vector<InstrumentEvent>& events = {}, bool tone = false) {
        for (std::int32_t i = 0; i < kBlock; ++i) {
            in[0][i] = tone ? 0.5f * std::sin(0.05f * static_cast<float>(frame + i)) : 0.0f;
            in[1][i] = -in[0][i];
        }
        const float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {out[0], out[1]};
        core->process(inputs, outputs, kBlock, events);
        frame += kBlock;
    }
    void blocks(int count, bool tone = false) {
        for (int i = 0; i < count; ++i) {
            block({}, tone);
        }
    }
    DisplaySnapshot snapshot() {
        DisplaySnapshot s;
        EXPECT_TRUE(core->readDisplay(s));
        return s;
    }

    std::unique_ptr<InstrumentCore> core;
    float in[2][kBlock] = {};
    float out[2][kBlock] = {};
    std::int64_t frame = 0;
};

TEST(Display, PublishesOnlyWhileOpenAndTellsTheLoopAsItStands) {
    Played p(2);
    DisplaySnapshot s;
    p.blocks(4);
    EXPECT_FALSE(p.core->readDisplay(s)) << "no display open";
    p.core->openDisplay();
    EXPECT_FALSE(p.core->readDisplay(s)) << "no block since the display opened";
    p.block({note(48), note(55)});
    ASSERT_TRUE(p.core->readDisplay(s));
    EXPECT_EQ(s.loopLength, 2 * kInitialLoopLength);  // the octave stretch
    EXPECT_EQ(s.loopFrames, kInitialLoopLength);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.sampleRate, 48000.0);
    EXPECT_TRUE(s.reverse);
    EXPECT_TRUE(s.octaveDown);
    EXPECT_EQ(s.playPos, p.core->loop().playPos);
    EXPECT_EQ(s.parameterCount, 3);
    EXPECT_FLOAT_EQ(s.values[kFeedback], 0.95f);
    EXPECT_EQ(std::string(s.action.text), "octave down: 3.67 s");

    // A second view keeps the display open when the first goes.
    p.core->openDisplay();
    p.core->closeDisplay();
    p.block();
    EXPECT_TRUE(p.core->readDisplay(s));
    p.core->closeDisplay();
    EXPECT_FALSE(p.core->readDisplay(s));
    // Reopened, nothing of the last session shows until a block has published again.
    p.core->openDisplay();
    EXPECT_FALSE(p.core->readDisplay(s));
    p.block();
    ASSERT_TRUE(p.core->readDisplay(s));
    EXPECT_EQ(s.action.sequence, 0u) << "the last session's action";
}

TEST(Display, RecordingFillsTheColumnsItPassesAndFadesShowTheirGain) {
    Played p;
    p.core->openDisplay();
    p.blocks(4);
    DisplaySnapshot s = p.snapshot();
    EXPECT_EQ(s.currentColumns, kOverviewColumns);
    EXPECT_TRUE(
        std::all_of(s.overview[0].max, s.overview[0].max + kOverviewColumns, [](float v) { return v == 0; }));

    // The pedal 100 frames before the block's end: the gain is halfway up.
    p.block({pedal(true, kBlock - 100)}, true);
    s = p.snapshot();
    EXPECT_TRUE(s.recording);
    EXPECT_NEAR(s.recordGain, 0.5f, 1e-4f) << "ramping up";
    p.blocks(60, true);  // 15360 frames, 0.087 of the loop
    p.block({pedal(false, kBlock - 40)}, true);
    s = p.snapshot();
    EXPECT_TRUE(s.fading());
    EXPECT_NEAR(s.recordGain, 1.005f - 40 * kGainStep, 1e-4f);  // the ramp ends a step above 1
    const std::int32_t recordedTo = s.columnOf(static_cast<std::int32_t>(p.frame) - kBlock);
    p.blocks(4);
    s = p.snapshot();
    EXPECT_FALSE(s.fading());
    EXPECT_EQ(s.currentColumns, kOverviewColumns);
    // Every column the pedal passed holds the tone (0.5 at its peak), every other one silence.
    const LoopState& loop = p.core->loop();
    for (std::int32_t c = 0; c < kOverviewColumns; ++c) {
        const float expected = [&] {
            const std::int32_t from =
                static_cast<std::int32_t>(std::int64_t{c} * loop.loopLength / kOverviewColumns);
            const std::int32_t to =
                static_cast<std::int32_t>(std::int64_t{c + 1} * loop.loopLength / kOverviewColumns);
            float most = 0.0f;
            for (std::int32_t e = from; e < to; ++e) {
                most = std::max(most, loop.loopBuffer.data()[e]);
            }
            return most;
        }();
        ASSERT_FLOAT_EQ(s.overview[0].max[c], expected) << "column " << c;
        // The pedal went down at element 1180, in column 3; the gain ramps up over 200 frames.
        if (c >= 5 && c < recordedTo - 1) {
            EXPECT_GT(s.overview[0].max[c], 0.4f) << "column " << c;
            EXPECT_LT(s.overview[0].min[c], -0.4f) << "column " << c;
        }
    }
    EXPECT_EQ(s.overview[0].max[recordedTo + 2], 0.0f);

    // Clear silences the overview at once.
    p.block({note(36)});
    s = p.snapshot();
    EXPECT_EQ(s.currentColumns, kOverviewColumns);
    EXPECT_EQ(*std::max_element(s.overview[0].max, s.overview[0].max + kOverviewColumns), 0.0f);
}

TEST(Display, ALongLoopIsRebuiltOverSeveralBlocksSayingWhichColumnsAreCurrent) {
    Played p;
    p.block({newLoop(8)});
    // Stretched and cleared four times, then stretched: 11,289,600 elements, and a tone at its start.
    for (int i = 0; i < 4; ++i) {
        p.block({note(55), note(36)});
    }
    p.block({note(55), pedal(true)}, true);
    p.blocks(20, true);
    p.block({pedal(false)});
    const std::int32_t length = p.core->loop().loopLength;
    ASSERT_EQ(length, 352800 << 5);
    p.core->openDisplay();
    p.block();
    DisplaySnapshot s = p.snapshot();
    const std::uint32_t generation = s.loopGeneration;
    EXPECT_GT(s.currentColumns, 0);
    EXPECT_LT(s.currentColumns, kOverviewColumns);
    int blocks = 1;
    std::int32_t last = s.currentColumns;
    while (s.currentColumns < kOverviewColumns && blocks < 1000) {
        p.block();
        ++blocks;
        s = p.snapshot();
        // Columns become current from the start on, and a current column keeps its place.
        ASSERT_GE(s.currentColumns, last);
        ASSERT_TRUE(s.columnCurrent[s.currentColumns - 1]);
        if (s.currentColumns < kOverviewColumns) {
            ASSERT_FALSE(s.columnCurrent[s.currentColumns]);
        }
        last = s.currentColumns;
    }
    EXPECT_EQ(s.loopGeneration, generation);
    EXPECT_EQ(s.currentColumns, kOverviewColumns);
    // Bounded work: whole columns of at most 2^16 elements a block, so no fewer than 173 blocks for this
    // loop; and at least one column a block.
    const int fewest = (length + (1 << 16) - 1) / (1 << 16);
    EXPECT_GE(blocks, fewest);
    EXPECT_LE(blocks, 2 * fewest);
    EXPECT_GT(s.overview[0].max[0], 0.4f) << "the recorded start, stretched";
    EXPECT_EQ(s.overview[0].max[kOverviewColumns - 1], 0.0f);
}

TEST(Display, TheLastActionSaysWhatTheRulesMadeOfItAndWhoSentIt) {
    Played p(2);
    p.core->openDisplay();
    p.block({newLoop(8)});
    DisplaySnapshot s = p.snapshot();
    EXPECT_EQ(s.action.outcome, ActionOutcome::done);
    EXPECT_EQ(s.action.source, DisplayAction::Source::host);
    const std::uint32_t first = s.action.sequence;
    EXPECT_NE(first, 0u);

    ASSERT_TRUE(p.core->postEvent(note(84)));
    p.block();
    s = p.snapshot();
    EXPECT_EQ(s.action.sequence, first + 1);
    EXPECT_EQ(s.action.source, DisplayAction::Source::editor);
    EXPECT_EQ(s.action.outcome, ActionOutcome::ignored);
    EXPECT_EQ(std::string(s.action.text), "repeat ignored: the loop would pass 7.35 s");

    // A note that is no key, a note-off and a parameter change are no actions.
    p.block({InstrumentEvent::midiAt(0, 0x90, 60, 100), InstrumentEvent::midiAt(0, 0x80, 48, 0),
             InstrumentEvent::parameterAt(0, kDryMix, 0.5f)});
    p.blocks(2);  // a snapshot at least every 10 ms
    s = p.snapshot();
    EXPECT_EQ(s.action.sequence, first + 1);
    EXPECT_FLOAT_EQ(s.values[kDryMix], 0.5f);
    p.block({note(75)});
    s = p.snapshot();
    EXPECT_EQ(s.action.sequence, first + 2);
    EXPECT_EQ(s.action.message.data1, 75);
    EXPECT_EQ(s.action.before.markPos, 0);
    EXPECT_EQ(s.action.after.markPos, s.markPos);
}

// The same loop and outputs, bit for bit.
bool sameSound(const Played& a, const Played& b) {
    const LoopState& x = a.core->loop();
    const LoopState& y = b.core->loop();
    return x.loopLength == y.loopLength && x.playPos == y.playPos && x.reverse == y.reverse &&
           std::memcmp(x.loopBuffer.data(), y.loopBuffer.data(), sizeof(float) * x.loopLength) == 0 &&
           std::memcmp(a.out, b.out, sizeof a.out) == 0;
}

TEST(PostedEvents, APostedKeyActsExactlyAsTheHostsKeyAtTheBlocksStart) {
    for (const bool displayOpen : {false, true}) {
        Played host(2), editor(2);
        if (displayOpen) {
            editor.core->openDisplay();
        }
        for (Played* p : {&host, &editor}) {
            p->block({newLoop(1), pedal(true)}, true);
            p->blocks(30, true);
        }
        // Reverse, then pedal up and a repeat, while the tone plays on: posted, or the host's at frame 0.
        const std::vector<std::vector<InstrumentEvent>> presses = {{note(48)}, {pedal(false), note(84)}};
        for (const auto& events : presses) {
            host.block(events, true);
            for (const InstrumentEvent& event : events) {
                ASSERT_TRUE(editor.core->postEvent(event));
            }
            editor.block({}, true);
            ASSERT_TRUE(sameSound(host, editor)) << "display open: " << displayOpen;
            host.blocks(7, true);
            editor.blocks(7, true);
            ASSERT_TRUE(sameSound(host, editor)) << "display open: " << displayOpen;
        }
        EXPECT_TRUE(editor.core->loop().reverse);
    }
}

TEST(PostedEvents, AFullQueueRefusesAndEventsWaitForTheNextBlock) {
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create();
    // Not prepared, no block: the events wait.
    for (std::int32_t i = 0; i < InstrumentCore::kPostedEvents; ++i) {
        ASSERT_TRUE(
            core->postEvent(i == 0 ? note(48) : InstrumentEvent::parameterAt(0, kDryMix, i / 256.0f)));
    }
    EXPECT_FALSE(core->postEvent(note(55))) << "the queue holds " << InstrumentCore::kPostedEvents;
    EXPECT_FALSE(core->loop().reverse);
    core->prepare({44100.0});
    EXPECT_FALSE(core->loop().reverse) << "preparing plays no event";
    float out[2][64];
    float* outputs[2] = {out[0], out[1]};
    core->process(nullptr, outputs, 64);
    EXPECT_TRUE(core->loop().reverse);
    EXPECT_FLOAT_EQ(core->parameter(kDryMix), 127 / 256.0f) << "in the order posted";
    EXPECT_TRUE(core->postEvent(note(55))) << "room again";
    // A block without outputs still takes them.
    core->process(nullptr, nullptr, 0);
    EXPECT_TRUE(core->loop().octaveDown);
}

}  // namespace
}  // namespace vornelio
