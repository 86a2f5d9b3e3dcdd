// What a host hears from the VST 3 bundle: a performance with its notes as events and its pedal,
// controller 127 and parameter changes as queue points inside blocks, compared bit for bit with the
// instrument core's sample-accurate run; how each kind of host data is taken; what the lifecycle calls
// leave of the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "instrument/InstrumentCore.h"
#include "support/CorePlayer.h"
#include "support/Performance.h"
#include "support/Vst3Host.h"
#include "support/Vst3Player.h"

namespace vst3test {
namespace {

using namespace harness;
using vornelio::kDryMix;
using vornelio::kFeedback;
using vornelio::kLoopMix;

// The core's sample-accurate block in musical time, as the reference.
class CoreReference {
public:
    explicit CoreReference(std::int32_t channels)
        : core_(vornelio::InstrumentCore::create(vornelio::TimeCount::musical)),
          player_(*core_),
          run_(player_, channels) {
        core_->setChannels(channels);
        core_->prepare({44100.0});
    }
    void play(const Performance& performance) { run_.play(inPluginOrder(performance)); }
    // As a host deactivates the instance and activates it again at another rate.
    void restart(double sampleRate) {
        core_->release();
        core_->prepare({sampleRate});
    }
    const Take& take() const { return run_.take; }

private:
    std::unique_ptr<vornelio::InstrumentCore> core_;
    CorePlayer player_;
    Run run_;
};

Take playVst3(Vst3Instance& instance, const Performance& performance, std::int32_t channels,
              std::int64_t start = 0) {
    Vst3Player player(instance);
    return play(player, performance, channels, start);
}

struct Variant {
    const char* name;
    std::int32_t channels;
    vst3::SpeakerArrangement mono;  // how the host arranges one channel
};
const Variant kVariants[] = {
    {"mono", 1, vst3::kMono}, {"mono as a left speaker", 1, 0x1}, {"stereo", 2, vst3::kStereo}};

Take playVst3(const Variant& variant, const Performance& performance) {
    TestHost host;
    Vst3Instance instance(host);
    EXPECT_TRUE(instance.start(variant.channels, 44100.0, variant.mono));
    return playVst3(instance, performance, variant.channels);
}

// Events anywhere in their blocks, several at one frame, pedals on two MIDI channels, controller 127
// with the same value twice, and a block of 1,804 events, 600 of them at a single frame.
Performance insideBlocks() {
    Block crowded{4096, {}};
    for (std::uint32_t f = 0; f < 3600; f += 3) {
        crowded.cues.push_back(param(f, kDryMix, static_cast<double>(f % 7) / 8.0));
    }
    for (int i = 0; i < 600; ++i) {
        crowded.cues.push_back(param(2500, kLoopMix, static_cast<double>(i % 5) / 4.0));
    }
    crowded.cues.push_back(press(1000, 87));
    crowded.cues.push_back(press(2000, 82));
    crowded.cues.push_back(press(2500, 72));
    crowded.cues.push_back(press(3000, 91));
    return {
        {700, {newLoop(100, 1), pedal(250, true)}},
        {5000, {press(10, 84), param(333, kFeedback, 0.6), pedal(4000, false)}},
        {1024, {press(0, 48), press(0, 75), press(512, 48), release(600, 48), press(1100, 48)}},
        {3000,
         {press(1500, 55), midi(1501, 0xB5, 64, 127), param(1501, kLoopMix, 0.7), midi(2999, 0xB5, 64, 0)}},
        crowded,
        {2000, {press(100, 55), press(1999, 36), param(1999, kDryMix, 0.0)}},
        {10000, {newLoop(9000, 2), pedal(9000, true), param(9999, kDryMix, 0.3)}},
        {44100,
         {pedal(20000, false), midi(25000, 0xBF, 127, 1), param(30000, kLoopMix, 1.0), newLoop(40000, 1)}},
        {0, {param(0, kDryMix, 0.5), press(0, 48)}},  // a block of no frames still takes its events
        {44100, {midi(100, 0x9C, 84, 1)}},
    };
}

TEST(Vst3Audio, SoundsAsTheCoresSampleAccurateRun) {
    const Performance performance = insideBlocks();
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        CoreReference reference(variant.channels);
        reference.play(performance);
        const Take heard = playVst3(variant, performance);
        EXPECT_EQ(difference(reference.take(), heard), "");
        if (variant.channels == 1) {
            EXPECT_EQ(heard.left, heard.right);
        } else {
            EXPECT_NE(heard.left, heard.right);
        }
        // The same events at the blocks' starts sound otherwise: the offsets inside the blocks were heard.
        Performance shifted = performance;
        for (Block& block : shifted) {
            for (Cue& cue : block.cues) {
                cue.frame = 0;
            }
        }
        EXPECT_NE(difference(reference.take(), playVst3(variant, shifted)), "");
    }
}

// Blocks whose data cannot rewrite the loop, all played in the real-time context (in the real-time
// sanitizer's build any allocation, lock or system call on the way through process stops the run): the
// pedal on two channels, the parameters, the keys that only turn, mark and jump, note-offs, repeated
// points, a block of no frames, the host's tempo and time signature.
TEST(Vst3Audio, TheAudioPathNeitherAllocatesNorBlocks) {
    Performance performance = {
        {700, {pedal(5, true), param(6, kFeedback, 0.5), param(300, kFeedback, 0.5)}},
        {1024, {press(10, 75), release(11, 75), midi(500, 0xB3, 64, 0), midi(501, 0xB3, 64, 127)}},
        {0, {param(0, kDryMix, 0.25)}},
        {4096, {press(0, 48), param(100, kLoopMix, 0.5), pedal(4000, false), press(4095, 72)}},
        {512, {midi(3, 0x80, 48, 0), param(511, kDryMix, 0.75), param(511, kDryMix, 0.0)}},
        {44100, {press(1000, 48)}},
    };
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.name);
        for (const Block& block : performance) {
            ASSERT_FALSE(block.mayAllocate());
        }
        CoreReference reference(variant.channels);
        reference.play(performance);
        EXPECT_EQ(difference(reference.take(), playVst3(variant, performance)), "");

        // The settings' points that change no loop, under a process context with a tempo and a meter.
        TestHost host;
        Vst3Instance instance(host);
        ASSERT_TRUE(instance.start(variant.channels, 48000.0, variant.mono));
        vst3::ProcessContext context{};
        context.state = vst3::ProcessContext::kTempoValid | vst3::ProcessContext::kTimeSigValid;
        context.tempo = 140.0;
        context.timeSigNumerator = 7;
        context.timeSigDenominator = 8;
        EventList events;
        ParameterChanges changes;
        changes.point(3, 10, 1.0).point(4, 20, 0.5).point(4, 900, 0.0).point(3, 1000, 0.0);
        instance.play(phraseInput(variant.channels, 0, 1024), 1024, events, changes, true, &context);
    }
}

// Each queue point is the controller message it stands for, even one that repeats the value before it:
// controller 127 at 1 twice makes a new loop twice.
TEST(Vst3Audio, EveryQueuePointCountsEvenARepeatedValue) {
    const Performance twice = {{8000, {newLoop(0, 1), pedal(10, true), pedal(3000, false), newLoop(6000, 1)}},
                               {44100, {}}};
    const Performance once = {{8000, {newLoop(0, 1), pedal(10, true), pedal(3000, false)}}, {44100, {}}};
    CoreReference reference(1);
    reference.play(twice);
    CoreReference without(1);
    without.play(once);
    ASSERT_NE(difference(reference.take(), without.take()), "");
    const Take heard = playVst3(kVariants[0], twice);
    EXPECT_EQ(difference(reference.take(), heard), "");
}

// A recorded phrase, then the block under test with host data at frame 100, then a lap of silence in
// which a wrongly taken event (a reverse, a level, a new loop) would be heard.
TEST(Vst3Audio, EachKindOfHostDataIsTakenAsItsEventOrNotAtAll) {
    const Performance before = {{600, {newLoop(0, 1), pedal(0, true)}}, {1000, {pedal(0, false)}}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        void (*fill)(Vst3Instance&, EventList&, ParameterChanges&);
        std::vector<Cue> expected;  // what the core hears at frame 100
    };
    static double nanValue;
    nanValue = nan;
    const std::vector<Cue> none;
    const Case cases[] = {
        {"note-on",
         [](Vst3Instance&, EventList& e, ParameterChanges&) { e.noteOn(100, 48, 0.8f); },
         {press(100, 48)}},
        {"note-on, faintest",
         [](Vst3Instance&, EventList& e, ParameterChanges&) { e.noteOn(100, 48, 1e-9f); },
         {press(100, 48)}},
        {"note-on, channel 16",
         [](Vst3Instance&, EventList& e, ParameterChanges&) { e.noteOn(100, 48, 1.0f, 15); },
         {press(100, 48)}},
        {"note-on, velocity 0",
         [](Vst3Instance&, EventList& e, ParameterChanges&) { e.noteOn(100, 48, 0.0f); }, none},
        {"note-on, pitch 128",
         [](Vst3Instance&, EventList& e, ParameterChanges&) { e.noteOn(100, 128, 0.8f); }, none},
        {"note-on, pitch -1", [](Vst3Instance&, EventList& e, ParameterChanges&) { e.noteOn(100, -1, 0.8f); },
         none},
        {"note-off", [](Vst3Instance&, EventList& e, ParameterChanges&) { e.noteOff(100, 48); }, none},
        {"poly pressure",
         [](Vst3Instance&, EventList& e, ParameterChanges&) {
             e.noteOn(100, 48, 0.8f);
             e.events.back().type = vst3::Event::kPolyPressureEvent;
         },
         none},
        {"pedal on channel 9",
         [](Vst3Instance& i, EventList&, ParameterChanges& c) { c.point(i.mapped(8, 64), 100, 1.0); },
         {midi(100, 0xB8, 64, 127)}},
        {"a parameter",
         [](Vst3Instance&, EventList&, ParameterChanges& c) { c.point(kDryMix, 100, 0.5); },
         {param(100, kDryMix, 0.5)}},
        {"a parameter above the range",
         [](Vst3Instance&, EventList&, ParameterChanges& c) { c.point(kDryMix, 100, 1.5); },
         {param(100, kDryMix, 1.0)}},
        {"a parameter that is not a number",
         [](Vst3Instance&, EventList&, ParameterChanges& c) { c.point(kDryMix, 100, nanValue); }, none},
        {"an id that is not ours",
         [](Vst3Instance&, EventList&, ParameterChanges& c) { c.point(77, 100, 1.0); }, none},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Block after{44100, {}};
        CoreReference reference(1);
        reference.play(before);
        reference.play({Block{1000, k.expected}, after});

        TestHost host;
        Vst3Instance instance(host);
        ASSERT_TRUE(instance.start(1));
        Take heard = playVst3(instance, before, 1);
        EventList events;
        ParameterChanges changes;
        k.fill(instance, events, changes);
        heard.append(instance.play(phraseInput(1, 1600, 1000), 1000, events, changes));
        heard.append(playVst3(instance, {after}, 1, 2600));
        EXPECT_EQ(difference(reference.take(), heard), "");
    }
}

// Stopping and starting processing, and deactivating and activating again (at another rate, after a new
// set-up), leave the loop, its position, the pedal and the values as they are; new loops count seconds of
// the new rate, as the core's do. A block with the host's tempo and time signature sounds as one without
// while loops count seconds.
TEST(Vst3Audio, LifecycleCallsKeepTheLoop) {
    const Performance performance = insideBlocks();
    CoreReference reference(2);
    TestHost host;
    Vst3Instance instance(host);
    ASSERT_TRUE(instance.start(2));
    vst3::ProcessContext context{};
    context.state = vst3::ProcessContext::kTempoValid | vst3::ProcessContext::kTimeSigValid;
    context.tempo = 97.5;
    context.timeSigNumerator = 7;
    context.timeSigDenominator = 8;
    context.sampleRate = 44100.0;
    Take heard;
    std::int64_t start = 0;
    for (std::size_t n = 0; n < performance.size(); ++n) {
        const Block block = inPluginOrder(performance[n]);
        if (n % 3 == 1) {
            ASSERT_EQ(instance.processor()->setProcessing(0), vst3::kResultOk);
            ASSERT_EQ(instance.processor()->setProcessing(1), vst3::kResultOk);
        } else if (n % 3 == 2) {
            instance.stop();
            ASSERT_TRUE(instance.start(2, n % 2 == 0 ? 96000.0 : 22050.0));
            reference.restart(n % 2 == 0 ? 96000.0 : 22050.0);
        }
        reference.play({performance[n]});
        EventList events;
        ParameterChanges changes;
        appendVst3Data(instance, block, events, changes);
        heard.append(instance.play(phraseInput(2, start, block.frames),
                                   static_cast<std::int32_t>(block.frames), events, changes, false,
                                   n % 2 == 0 ? &context : nullptr));
        start += block.frames;
    }
    EXPECT_EQ(difference(reference.take(), heard), "");
}

}  // namespace
}  // namespace vst3test
