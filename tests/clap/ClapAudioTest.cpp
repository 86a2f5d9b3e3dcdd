// What a host hears from the CLAP module: one performance played through it and through the VST 2 module
// (every event at a block's start) or the instrument core (events inside blocks), compared bit for bit; how
// each kind of host event is taken; what the lifecycle calls leave of the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "instrument/InstrumentCore.h"
#include "support/ClapHost.h"
#include "support/ClapPlayer.h"
#include "support/CorePlayer.h"
#include "support/InstancePlayer.h"
#include "support/LoadedModule.h"
#include "support/Performance.h"

namespace claptest {
namespace {

using namespace clap;
using namespace harness;
using vornelio::kDryMix;
using vornelio::kFeedback;
using vornelio::kLoopMix;

struct Variant {
    const char* id;
    std::int32_t channels;
};
constexpr Variant kMono{kMonoId, 1};
constexpr Variant kStereo{kStereoId, 2};

// ---- The three drivers ----

Take playClap(ClapInstance& instance, const Performance& performance, std::int32_t channels, NoteForm form,
              std::int64_t start = 0) {
    ClapPlayer player(instance, form);
    return play(player, performance, channels, start);
}

Take playClap(const Variant& variant, const Performance& performance, NoteForm form) {
    TestHost host;
    ClapInstance instance(host, variant.id);
    EXPECT_TRUE(instance.activate(44100.0, kMaxFrames));
    return playClap(instance, performance, variant.channels, form);
}

// The VST 2 module applies a block's events as they arrive, before the block; the stereo one plays its
// second input after effConnectInput(1, 1).
Take playVst(const Performance& performance, std::int32_t channels) {
    for (const Block& block : performance) {
        for (const Cue& cue : block.cues) {
            EXPECT_EQ(cue.frame, 0u) << "the VST 2 timing has no frames inside a block";
        }
    }
    harness::RecordingHost::reset();
    harness::ModuleInstance vst;
    vst.dispatch(vst::effMainsChanged, 0, 1);
    if (channels == 2) {
        EXPECT_EQ(vst.dispatch(vst::effConnectInput, 1, 1), 1);
    }
    harness::InstancePlayer player(vst);
    return play(player, performance, channels);
}

// The core's sample-accurate block, as the reference for events inside blocks.
class CoreReference {
public:
    explicit CoreReference(std::int32_t channels)
        : core_(vornelio::InstrumentCore::create()), player_(*core_), run_(player_, channels) {
        core_->setChannels(channels);
        core_->prepare({44100.0});
    }
    vornelio::InstrumentCore& core() { return *core_; }

    void play(const Block& block, bool withOutputs = true) {
        player_.setOutputs(withOutputs);
        run_.play(block);
    }
    void play(const Performance& performance) { run_.play(performance); }
    const Take& take() const { return run_.take; }

private:
    std::unique_ptr<vornelio::InstrumentCore> core_;
    CorePlayer player_;
    Run run_;
};

// ---- Performances ----

// Every key, both controllers and the three parameters, all at the blocks' starts, in blocks of uneven
// sizes so that wraps, ramps and fades fall anywhere in them. The first block has no events: the VST 2
// module learns its channel count from a block.
Performance blockStartPerformance() {
    return {
        {512, {}},
        {4096, {newLoop(0, 1), pedal(0, true)}},
        {1000, {}},
        {777, {pedal(0, false), param(0, kDryMix, 0.5)}},
        {16384, {press(0, 84), release(0, 84)}},
        {3, {press(0, 48), press(0, 75)}},
        {2500, {press(0, 55)}},
        {4096, {pedal(0, true), param(0, kFeedback, 0.75)}},
        {1000, {press(0, 87), pedal(0, false)}},
        {777, {press(0, 72), press(0, 82)}},
        {16384, {press(0, 91)}},
        {3, {press(0, 55), midi(0, 0x93, 48, 1)}},
        {2500, {press(0, 36), param(0, kLoopMix, 0.5)}},
        {4096, {midi(0, 0xB5, 127, 2), pedal(0, true)}},
        {1000, {}},
        {44100, {pedal(0, false), param(0, kDryMix, 0.25)}},
        {44100, {}},
    };
}

// Events anywhere in their blocks, several at one frame, one past its block's end, and a block of 1,804
// events, 600 of them at a single frame: none may be dropped, however many a block carries.
Performance insideBlocksPerformance() {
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
    std::stable_sort(crowded.cues.begin(), crowded.cues.end(),
                     [](const Cue& a, const Cue& b) { return a.frame < b.frame; });
    return {
        {700, {newLoop(100, 1), pedal(250, true)}},
        {5000, {press(10, 84), param(333, kFeedback, 0.6), pedal(4000, false)}},
        {1024, {press(0, 48), press(0, 75), press(512, 48), release(600, 48), press(1100, 48)}},
        {3000, {press(1500, 55), pedal(1501, true), param(1501, kLoopMix, 0.7), pedal(2999, false)}},
        crowded,
        {2000, {press(100, 55), press(1999, 36), param(1999, kDryMix, 0.0)}},
        {10000, {newLoop(9000, 2), pedal(9000, true), param(9999, kDryMix, 0.3)}},
        {44100, {pedal(20000, false), param(30000, kLoopMix, 1.0)}},
        {44100, {}},
    };
}

// ---- The comparisons ----

class BlockStartTiming : public testing::TestWithParam<std::tuple<Variant, NoteForm>> {};

TEST_P(BlockStartTiming, SoundsAsTheVstModuleSampleForSample) {
    const auto [variant, form] = GetParam();
    const Performance performance = blockStartPerformance();
    const Take expected = playVst(performance, variant.channels);
    const Take heard = playClap(variant, performance, form);
    EXPECT_EQ(difference(expected, heard), "");
    if (variant.channels == 1) {
        EXPECT_EQ(heard.left, heard.right);
    } else {
        EXPECT_NE(heard.left, heard.right);
    }
}

class InsideBlocks : public testing::TestWithParam<std::tuple<Variant, NoteForm>> {};

TEST_P(InsideBlocks, SoundsAsTheCoresSampleAccurateRun) {
    const auto [variant, form] = GetParam();
    const Performance performance = insideBlocksPerformance();
    CoreReference reference(variant.channels);
    reference.play(performance);
    const Take heard = playClap(variant, performance, form);
    EXPECT_EQ(difference(reference.take(), heard), "");
    // The same events at the blocks' starts sound otherwise: the frames inside the blocks were heard.
    Performance shifted = performance;
    for (Block& block : shifted) {
        for (Cue& cue : block.cues) {
            cue.frame = 0;
        }
    }
    EXPECT_NE(difference(reference.take(), playClap(variant, shifted, form)), "");
}

std::string variantName(const testing::TestParamInfo<std::tuple<Variant, NoteForm>>& info) {
    return std::string(std::get<0>(info.param).channels == 1 ? "Mono" : "Stereo") +
           (std::get<1>(info.param) == NoteForm::clapNotes ? "ClapNotes" : "Midi");
}

INSTANTIATE_TEST_SUITE_P(Variants, BlockStartTiming,
                         testing::Combine(testing::Values(kMono, kStereo),
                                          testing::Values(NoteForm::clapNotes, NoteForm::midi)),
                         variantName);
INSTANTIATE_TEST_SUITE_P(Variants, InsideBlocks,
                         testing::Combine(testing::Values(kMono, kStereo),
                                          testing::Values(NoteForm::clapNotes, NoteForm::midi)),
                         variantName);

// ---- Each kind of host event ----

// A recorded phrase, then the block under test with one host event at frame 100, then a lap of silence in
// which a wrongly taken event (a reverse, a level) would be heard.
const Performance kBefore = {{600, {newLoop(0, 1), pedal(0, true)}}, {1000, {pedal(0, false)}}};

// The record with its header changed: another type, size or space.
template <typename Record>
Record retyped(Record record, std::uint16_t type, std::uint32_t size = sizeof(Record),
               std::uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
    record.header.type = type;
    record.header.size = size;
    record.header.space_id = space;
    return record;
}

TEST(HostEvents, EachKindIsTakenAsItsMidiOrParameterChangeOrNotAtAll) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Cue> none;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        std::vector<Cue> expected;  // what the core hears at frame 100
    };
    auto bytes = [](const auto& record) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
        return std::vector<std::uint8_t>(p, p + record.header.size);
    };
    const Case cases[] = {
        {"note-on", bytes(noteEvent(100, 48, 0.8)), {press(100, 48)}},
        {"note-on, faintest", bytes(noteEvent(100, 48, 1e-9)), {press(100, 48)}},
        {"note-on, velocity 0", bytes(noteEvent(100, 48, 0.0)), none},
        {"note-on, velocity NaN", bytes(noteEvent(100, 48, nan)), none},
        {"note-on, any key", bytes(noteEvent(100, -1, 0.8)), none},
        {"note-on, key 128", bytes(noteEvent(100, 128, 0.8)), none},
        {"note-on, another space",
         bytes(retyped(noteEvent(100, 48, 0.8), CLAP_EVENT_NOTE_ON, sizeof(clap_event_note_t), 1)), none},
        {"note-on, record too short",
         bytes(retyped(noteEvent(100, 48, 0.8), CLAP_EVENT_NOTE_ON, sizeof(clap_event_header_t))), none},
        {"note-off", bytes(retyped(noteEvent(100, 48, 0.8), CLAP_EVENT_NOTE_OFF)), none},
        {"note choke", bytes(retyped(noteEvent(100, 48, 0.8), CLAP_EVENT_NOTE_CHOKE)), none},
        {"note end", bytes(retyped(noteEvent(100, 48, 0.8), CLAP_EVENT_NOTE_END)), none},
        {"MIDI note-on, channel 16", bytes(midiEvent(100, 0x9F, 48, 1)), {midi(100, 0x9F, 48, 1)}},
        {"MIDI pedal", bytes(midiEvent(100, 0xB3, 64, 127)), {pedal(100, true)}},
        {"MIDI with a system-exclusive type",
         bytes(retyped(midiEvent(100, 0x90, 48, 100), CLAP_EVENT_MIDI_SYSEX)), none},
        {"MIDI 2", bytes(retyped(midiEvent(100, 0x90, 48, 100), CLAP_EVENT_MIDI2)), none},
        {"parameter", bytes(paramEvent(100, kDryMix, 0.5)), {param(100, kDryMix, 0.5)}},
        {"parameter above the range", bytes(paramEvent(100, kDryMix, 1.5)), {param(100, kDryMix, 1.0)}},
        {"parameter below the range", bytes(paramEvent(100, kLoopMix, -3.0)), {param(100, kLoopMix, 0.0)}},
        {"parameter NaN", bytes(paramEvent(100, kDryMix, nan)), none},
        {"unknown parameter", bytes(paramEvent(100, 3, 0.5)), none},
        {"parameter modulation", bytes(retyped(paramEvent(100, kDryMix, 0.5), CLAP_EVENT_PARAM_MOD)), none},
        {"gesture", bytes(retyped(paramEvent(100, kDryMix, 0.5), CLAP_EVENT_PARAM_GESTURE_BEGIN)), none},
        {"transport", bytes(retyped(midiEvent(100, 0x90, 48, 100), CLAP_EVENT_TRANSPORT)), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Block after{44100, {}};
        CoreReference reference(1);
        reference.play(kBefore);
        reference.play(Block{1000, c.expected});
        reference.play(after);

        TestHost host;
        ClapInstance instance(host, kMonoId);
        ASSERT_TRUE(instance.activate(44100.0, kMaxFrames));
        Take heard = playClap(instance, kBefore, 1, NoteForm::midi);
        EventList events;
        events.raw(c.record.data(), static_cast<std::uint32_t>(c.record.size()));
        heard.append(instance.play(phraseInput(1, 1600, 1000), 1000, events));
        heard.append(playClap(instance, {after}, 1, NoteForm::midi, 2600));
        EXPECT_EQ(difference(reference.take(), heard), "");
    }
}

// ---- The lifecycle ----

// Stopping and starting, resetting, and deactivating and activating again (at another rate) leave the
// loop, its position, the pedal and the values as they are.
TEST(Lifecycle, StopStartResetAndReactivationKeepTheLoop) {
    const Performance performance = blockStartPerformance();
    for (const Variant& variant : {kMono, kStereo}) {
        SCOPED_TRACE(variant.id);
        const Take plain = playClap(variant, performance, NoteForm::midi);
        TestHost host;
        ClapInstance instance(host, variant.id);
        ASSERT_TRUE(instance.activate(44100.0, kMaxFrames));
        const clap_plugin_t* p = instance.plugin();
        Take heard;
        std::int64_t start = 0;
        for (std::size_t n = 0; n < performance.size(); ++n) {
            switch (n % 3) {
                case 0:
                    p->stop_processing(p);
                    ASSERT_TRUE(p->start_processing(p));
                    break;
                case 1: p->reset(p); break;
                default:
                    instance.deactivate();
                    // At the same rate: the new loops of the performance count frames at the rate.
                    ASSERT_TRUE(instance.activate(44100.0, kMaxFrames));
                    break;
            }
            heard.append(playClap(instance, {performance[n]}, variant.channels, NoteForm::midi, start));
            start += performance[n].frames;
        }
        EXPECT_EQ(difference(plain, heard), "");
    }
}

// flush takes the parameter events of its list (a host sends them while no block runs), on the main thread
// while not activated and between blocks while activated, and nothing else of the list.
TEST(Lifecycle, FlushAppliesParameterEventsWithoutAudio) {
    {
        TestHost host;
        ClapInstance never(host, kStereoId);  // never activated
        EventList events;
        events.param(0, kLoopMix, 0.5).param(7, kLoopMix, 0.75).note(0, 48).param(9, 5, 0.5);
        never.params()->flush(never.plugin(), events.list(), nullptr);
        EXPECT_EQ(never.value(kLoopMix), 0.75);
    }
    const Block after{44100, {}};
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "activated" : "not activated");
        CoreReference reference(1);
        reference.play(kBefore);
        reference.core().setParameter(kDryMix, 0.25f);
        reference.play(after);

        TestHost host;
        ClapInstance instance(host, kMonoId);
        const clap_plugin_t* p = instance.plugin();
        ASSERT_TRUE(instance.activate(44100.0, kMaxFrames));
        Take heard = playClap(instance, kBefore, 1, NoteForm::midi);
        if (!active) {
            instance.deactivate();
        }
        EventList events;
        events.param(0, kDryMix, 0.25).midi(0, 0x90, 48, 100).note(0, 48).midi(0, 0xB0, 127, 2);
        instance.params()->flush(p, events.list(), nullptr);
        EXPECT_EQ(instance.value(kDryMix), 0.25);
        EXPECT_EQ(instance.value(kFeedback), 0.95f);
        if (!active) {
            ASSERT_TRUE(instance.activate(44100.0, kMaxFrames));
        }
        heard.append(playClap(instance, {after}, 1, NoteForm::midi, 1600));
        EXPECT_EQ(difference(reference.take(), heard), "");
    }
}

// Without output buffers a block still takes its events; the loop waits.
TEST(Lifecycle, ABlockWithoutOutputsStillTakesItsEvents) {
    const Block blind{1000, {press(100, 48), param(200, kDryMix, 0.5), pedal(300, true)}};
    const Block after{3000, {pedal(2000, false)}};
    CoreReference reference(2);
    reference.play(kBefore);
    reference.play(blind, false);
    reference.play(after);

    TestHost host;
    ClapInstance instance(host, kStereoId);
    ASSERT_TRUE(instance.activate(44100.0, kMaxFrames));
    Take heard = playClap(instance, kBefore, 2, NoteForm::midi);
    EventList events;
    appendClapEvents(blind, NoteForm::midi, events);
    heard.append(instance.play(phraseInput(2, 1600, 1000), 1000, events, true, false));
    heard.append(playClap(instance, {after}, 2, NoteForm::midi, 2600));
    EXPECT_EQ(difference(reference.take(), heard), "");
}

}  // namespace
}  // namespace claptest
