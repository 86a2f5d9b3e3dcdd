// What an LV2 host hears: the plug-in loaded by lilv from the build's bundle, played against the VST 2
// module (every event at frame 0, where both timings agree) and against the instrument core's
// sample-accurate blocks (events inside blocks), in mono and in stereo.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "EveryControl.h"
#include "support/CorePlayer.h"
#include "support/InstancePlayer.h"
#include "support/LoadedModule.h"
#include "support/Lv2Host.h"
#include "support/Lv2Player.h"
#include "support/Performance.h"

namespace lv2test {
namespace {

using namespace harness;
using Cues = std::vector<Cue>;

using vornelio::InstrumentCore;

struct Variant {
    const char* uri;
    int channels;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.uri; }

class BothVariants : public testing::TestWithParam<Variant> {};

TEST_P(BothVariants, EveryEventAtFrameZeroSoundsAsTheVst2Module) {
    const Variant variant = GetParam();
    Instance lv2(variant.uri);
    lv2.activate();
    harness::ModuleInstance vst2;
    vst2.dispatch(vst::effMainsChanged, 0, 1);
    if (variant.channels == 2) {
        vst2.dispatch(vst::effConnectInput, 1, 1);
    }
    Lv2Player a(lv2);
    InstancePlayer b(vst2);
    const Take heard = play(a, everyControl(), variant.channels);
    const Take expected = play(b, everyControl(), variant.channels);
    EXPECT_EQ(difference(heard, expected), "");
    // The parameters reached the core through the control ports: program 0's values are gone.
    EXPECT_EQ(lv2.control(vornelio::kDryMix), 0.5f);
}

TEST_P(BothVariants, EventsInsideABlockActAtTheirFrames) {
    const Variant variant = GetParam();
    Instance lv2(variant.uri);
    lv2.activate();
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create();
    ASSERT_NE(core, nullptr);
    core->setChannels(variant.channels);
    core->prepare({44100.0});
    Lv2Player a(lv2);
    CorePlayer b(*core);
    const Performance spread = spreadOverBlocks(everyControl());
    const Take heard = play(a, spread, variant.channels);
    EXPECT_EQ(difference(heard, play(b, spread, variant.channels)), "");

    // The performance is one whose timing can be heard: at frame 0 it sounds otherwise.
    Instance atZero(variant.uri);
    atZero.activate();
    Lv2Player c(atZero);
    EXPECT_NE(difference(heard, play(c, everyControl(), variant.channels)), "");
}

// More events in one run than the plug-in hands the core at once: it plays the block in several calls,
// each ending at its last event, and must sound as one block with all of them.
TEST_P(BothVariants, ARunWithThousandsOfEventsPlaysThemAll) {
    const Variant variant = GetParam();
    Performance performance = {{512, {newLoop(0, 1)}}, {8192, {}}, {4096, {}}};
    Cues& many = performance[1].cues;
    for (std::uint32_t i = 0; i < 1500; ++i) {
        // Pedal and reverse by turns, three events to a frame, and a run of 600 at one frame.
        const std::uint32_t frame = i < 600 ? 100 : 100 + (i - 600) / 3 * 8;
        many.push_back(i % 2 == 0 ? pedal(frame, i % 4 == 0) : press(frame, 48));
    }
    Instance lv2(variant.uri);
    lv2.activate();
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create();
    ASSERT_NE(core, nullptr);
    core->setChannels(variant.channels);
    Lv2Player a(lv2);
    CorePlayer b(*core);
    EXPECT_EQ(difference(play(a, performance, variant.channels), play(b, performance, variant.channels)), "");
}

// Hosts put what a user interface sends at the block's end: jalv at frame = block length, others beyond.
// Such an event acts at the block's last frame, as the same message from the host there does, and none is
// dropped or put off to the next block.
TEST_P(BothVariants, EventsAtOrBeyondTheBlocksEndActAtItsLastFrame) {
    const Variant variant = GetParam();
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create();
    ASSERT_NE(core, nullptr);
    core->setChannels(variant.channels);
    core->prepare({44100.0});
    const Performance expected = {{512, {newLoop(0, 1), pedal(1, true)}},
                                  {256, {press(255, 48)}},
                                  {256, {pedal(255, false), press(255, 84)}},
                                  {1024, {}}};
    CorePlayer b(*core);
    const Take wanted = play(b, expected, variant.channels);
    for (std::uint32_t late : {256u, 257u, 100000u}) {
        SCOPED_TRACE(late);
        Instance lv2(variant.uri);
        lv2.activate();
        Lv2Player a(lv2);
        const Performance atEnd = {{512, {newLoop(0, 1), pedal(1, true)}},
                                   {256, {press(late, 48)}},
                                   {256, {pedal(late, false), press(late, 84)}},
                                   {1024, {}}};
        EXPECT_EQ(difference(play(a, atEnd, variant.channels), wanted), "");
    }
}

// Hosts such as Ardour hand the plug-in one buffer for an input and the output of its number.
TEST_P(BothVariants, InputsSharingTheOutputsBuffersSoundAsSeparateOnes) {
    const Variant variant = GetParam();
    Instance shared(variant.uri), separate(variant.uri);
    shared.activate();
    separate.activate();
    Lv2Player a(shared, true), b(separate);
    const Performance spread = spreadOverBlocks(everyControl());
    EXPECT_EQ(difference(play(a, spread, variant.channels), play(b, spread, variant.channels)), "");
}

INSTANTIATE_TEST_SUITE_P(Lv2, BothVariants, testing::Values(Variant{kMonoUri, 1}, Variant{kStereoUri, 2}),
                         [](const auto& info) { return info.param.channels == 1 ? "Mono" : "Stereo"; });

}  // namespace
}  // namespace lv2test
