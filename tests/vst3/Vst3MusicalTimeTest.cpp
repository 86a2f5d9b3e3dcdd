// Musical time through the VST 3 bundle: loops of seconds at the host's rate, mono and stereo alike; bars
// of the process context's tempo and time signature; a first take that sets the length; the control
// channel through the MIDI mapping's parameters of each channel; the pedal from 64; and the settings in
// the state, with a state of the format's first version.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "instrument/SavedState.h"
#include "support/StateBytes.h"
#include "support/Vst3Host.h"

namespace vst3test {
namespace {

using vst3::ParamID;
using vst3::ProcessContext;

constexpr std::int32_t kBlock = 8192;
constexpr ParamID kLengthIn = 3, kControlChannel = 4, kFreeLength = 5;

// A started instance played block by block, its input `input(frame)` on every channel from frame `at` of
// the whole run on.
struct Player {
    Player(std::int32_t channels, double rate) : instance(host), channels(channels), rate(rate) {
        EXPECT_TRUE(instance.start(channels, rate));
    }
    Output block(EventList& events, ParameterChanges& changes, float (*input)(std::int64_t),
                 const ProcessContext* context = nullptr) {
        harness::Inputs in(static_cast<std::size_t>(channels), std::vector<float>(kBlock));
        for (std::int32_t f = 0; f < kBlock; ++f) {
            for (auto& channel : in) {
                channel[static_cast<std::size_t>(f)] = input(at + f);
            }
        }
        at += kBlock;
        return instance.play(in, kBlock, events, changes, false, context);
    }
    Output quiet(float (*input)(std::int64_t));
    // A point for the pedal or controller 127 of a MIDI channel (0 to 15), through the mapping.
    void controller(ParameterChanges& changes, std::int16_t channel, vst3::CtrlNumber number,
                    std::int32_t offset, int value) const {
        changes.point(instance.mapped(channel, number), offset, value / 127.0);
    }
    TestHost host;
    Vst3Instance instance;
    std::int32_t channels;
    double rate;
    std::int64_t at = 0;
};

Output Player::quiet(float (*input)(std::int64_t)) {
    EventList events;
    ParameterChanges changes;
    return block(events, changes, input);
}

float ones(std::int64_t frame) { return frame < 1000 ? 1.0f : 0.0f; }
float silence(std::int64_t) { return 0.0f; }
// A noise that never repeats within a loop, so that only the loop's own length brings it back.
float noise(std::int64_t frame) {
    const auto x = static_cast<std::uint32_t>(frame) * 2654435761u;
    return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
}

// The length of the loop the first block's data make, heard: the pedal (channel 1) records a burst at the
// loop's start, which comes back one lap later. Nothing sounds before it: the new loop is silent.
std::optional<std::int64_t> heardLength(Player& player, ParameterChanges changes,
                                        const ProcessContext* context = nullptr) {
    player.controller(changes, 0, 64, 0, 127);
    player.controller(changes, 0, 64, 1000, 0);
    EventList events;
    Output out = player.block(events, changes, ones, context);
    for (std::int64_t start = 0; start < 20 * static_cast<std::int64_t>(player.rate); start += kBlock) {
        for (std::int32_t f = 0; f < kBlock; ++f) {
            if (out.left[static_cast<std::size_t>(f)] != 0.0f) {
                EXPECT_NE(out.right[static_cast<std::size_t>(f)], 0.0f);
                return start + f;
            }
        }
        out = player.quiet(silence);
    }
    return std::nullopt;
}

TEST(Vst3MusicalTime, Controller127GivesSecondsAtTheHostsRateInMonoAndStereo) {
    for (const std::int32_t channels : {1, 2}) {
        for (const double rate : {44100.0, 48000.0, 96000.0}) {
            for (const int value : {1, 3, 0, 127}) {
                SCOPED_TRACE(testing::Message()
                             << channels << " channels at " << rate << ", value " << value);
                Player player(channels, rate);
                ParameterChanges changes;
                player.controller(changes, 0, 127, 0, value);
                const double seconds = value == 0 ? 4 : value > 8 ? 8 : value;
                EXPECT_EQ(heardLength(player, changes), static_cast<std::int64_t>(seconds * rate));
            }
        }
    }
    for (const std::int32_t channels : {1, 2}) {
        Player player(channels, 48000.0);
        EXPECT_EQ(heardLength(player, {}), 4 * 48000) << "the first loop, " << channels << " channels";
    }
}

ProcessContext context(std::uint32_t state, double tempo, std::int32_t numerator, std::int32_t denominator) {
    ProcessContext c{};
    c.state = state | ProcessContext::kPlaying;
    c.sampleRate = 48000.0;
    c.tempo = tempo;
    c.timeSigNumerator = numerator;
    c.timeSigDenominator = denominator;
    return c;
}

TEST(Vst3MusicalTime, BarsFollowTheProcessContextsTempoAndTimeSignature) {
    constexpr std::uint32_t kBoth = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    struct Case {
        const char* what;
        std::optional<ProcessContext> context;
        int bars;
        std::int64_t frames;  // at 48 kHz
    };
    const Case cases[] = {
        {"90 BPM in 3/4: 2 s a bar", context(kBoth, 90.0, 3, 4), 4, 4 * 96000},
        {"140 quarter notes a minute in 7/8: 1.5 s a bar", context(kBoth, 140.0, 7, 8), 3, 3 * 72000},
        {"no context: 120 BPM in 4/4", std::nullopt, 1, 96000},
        {"a tempo not marked valid", context(ProcessContext::kTimeSigValid, 90.0, 3, 4), 1, 96000},
        {"a meter not marked valid: 4/4", context(ProcessContext::kTempoValid, 90.0, 3, 4), 1, 128000},
        {"a tempo of 0 is passed over", context(kBoth, 0.0, 3, 4), 1, 96000},
        {"40 BPM: the two whole bars of 6 s within 16 s", context(kBoth, 40.0, 4, 4), 8, 2 * 288000},
        {"10 BPM: one bar of 24 s, cut to the longest loop", context(kBoth, 10.0, 4, 4), 1, 16 * 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player player(2, 48000.0);
        ParameterChanges changes;
        changes.point(kLengthIn, 0, 1.0);
        player.controller(changes, 0, 127, 0, c.bars);
        EXPECT_EQ(heardLength(player, changes, c.context ? &*c.context : nullptr), c.frames);
    }
}

// The free take: the pedal's press starts the loop, its release fixes the length; the laps after the fade
// come back bit for bit. Answers how many samples of the second lap after the release differ from the
// third when the loop lasts `expected` frames.
std::int64_t freeTake(std::int32_t channels, bool bars, std::int64_t press, std::int64_t release,
                      std::int64_t expected) {
    Player player(channels, 48000.0);
    Output run;
    const std::int64_t end = release + 3 * expected + kBlock;
    for (std::int64_t start = 0; start < end; start += kBlock) {
        EventList events;
        ParameterChanges changes;
        if (start == 0) {
            changes.point(kFreeLength, 0, 1.0).point(kLengthIn, 0, bars ? 1.0 : 0.0);
        }
        for (const auto& [frame, value] : {std::pair{press, 127}, std::pair{release, 0}}) {
            if (frame >= start && frame < start + kBlock) {
                player.controller(changes, 0, 64, static_cast<std::int32_t>(frame - start), value);
            }
        }
        run.append(player.block(events, changes, noise));
    }
    std::int64_t differences = 0, sounding = 0;
    for (const std::vector<float>* out : {&run.left, &run.right}) {
        const auto at = [out](std::int64_t frame) { return (*out)[static_cast<std::size_t>(frame)]; };
        EXPECT_EQ(at(press - 1), 0.0f) << "the free loop is silent before its take";
        for (std::int64_t f = release + expected; f < release + 2 * expected; ++f) {
            differences += at(f) != at(f + expected);
            sounding += at(f) != 0.0f;
        }
    }
    EXPECT_GT(sounding, 0);
    return differences;
}

TEST(Vst3MusicalTime, AFreeTakeOfTwoAndAHalfSecondsReturnsOneLapLaterBitForBit) {
    for (const std::int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        EXPECT_EQ(freeTake(channels, false, 5000, 5000 + 120000, 120000), 0);
        // Had the loop any other length, the noise would not come back.
        EXPECT_NE(freeTake(channels, false, 5000, 5000 + 120000, 120001), 0);
    }
    // In Bars, at 120 BPM in 4/4 (96000 frames a bar), the take rounds to the nearest bar.
    EXPECT_EQ(freeTake(2, true, 3000, 3000 + 148800, 192000), 0);  // 1.55 bars
}

// Whether a burst recorded with the pedal's points on `pedalChannel` (value `down`, then 0) comes back
// after the 4-second loop, with Control channel at `controlChannel` (0 Omni, 1 to 16). A note on another
// channel than the control channel's (key 36, clear) comes too, and must not act.
bool records(std::int16_t pedalChannel, int down, int controlChannel) {
    Player player(1, 48000.0);
    EventList events;
    ParameterChanges changes;
    changes.point(kControlChannel, 0, controlChannel / 16.0);
    player.controller(changes, pedalChannel, 64, 0, down);
    player.controller(changes, pedalChannel, 64, 1000, 0);
    if (controlChannel != 0) {
        events.noteOn(2000, 36, 0.8f, static_cast<std::int16_t>(controlChannel % 16));
    }
    Output out = player.block(events, changes, ones);
    for (std::int64_t start = kBlock; start <= 4 * 48000; start += kBlock) {
        out = player.quiet(silence);
    }
    const std::size_t lap = 4 * 48000 - (4 * 48000 / kBlock) * kBlock;
    return out.left[lap] != 0.0f;
}

TEST(Vst3MusicalTime, TheControlChannelIgnoresTheOthersAndThePedalIsDownFrom64) {
    EXPECT_TRUE(records(0, 127, 0)) << "Omni";
    EXPECT_TRUE(records(5, 127, 0)) << "Omni, channel 6";
    EXPECT_FALSE(records(0, 127, 3)) << "channel 1 while the control channel is 3";
    EXPECT_TRUE(records(2, 127, 3)) << "channel 3, and a clear on channel 4 passed over";
    EXPECT_TRUE(records(15, 127, 16)) << "channel 16";
    EXPECT_TRUE(records(0, 64, 0)) << "value 64";
    EXPECT_FALSE(records(0, 63, 0)) << "value 63";
}

// The settings travel with the state, into the component and the controller; a state of version 1 loads
// with the settings at their defaults.
TEST(Vst3MusicalTime, TheSettingsAreSavedAndAStateOfVersionOneLoadsWithTheDefaults) {
    Player player(2, 48000.0);
    ParameterChanges changes;
    changes.point(kLengthIn, 0, 1.0).point(kControlChannel, 0, 5 / 16.0).point(kFreeLength, 0, 1.0);
    EventList events;
    player.block(events, changes, silence);
    std::vector<std::uint8_t> saved;
    ASSERT_EQ(player.instance.save(saved), vst3::kResultOk);
    vornelio::SavedState state;
    ASSERT_EQ(vornelio::decodeSavedState(saved, state), vornelio::StateError::none);
    EXPECT_EQ(state.settings, (vornelio::MusicalSettings{vornelio::LengthUnit::bars, 5, true}));
    ASSERT_NE(state.loop, nullptr);
    const std::int32_t length = state.loop->length();

    TestHost host;
    Vst3Instance other(host);
    ASSERT_EQ(other.load(saved), vst3::kResultOk);
    std::vector<std::uint8_t> again;
    ASSERT_EQ(other.save(again), vst3::kResultOk);
    ASSERT_EQ(vornelio::decodeSavedState(again, state), vornelio::StateError::none);
    EXPECT_EQ(state.settings, (vornelio::MusicalSettings{vornelio::LengthUnit::bars, 5, true}));
    MemoryStream stream(saved);
    ASSERT_EQ(other.controller()->setComponentState(&stream), vst3::kResultOk);
    EXPECT_EQ(other.controller()->getParamNormalized(kLengthIn), 1.0);
    EXPECT_EQ(other.controller()->getParamNormalized(kControlChannel), 5 / 16.0);
    EXPECT_EQ(other.controller()->getParamNormalized(kFreeLength), 1.0);

    const std::vector<std::uint8_t> first = harness::versionOne(saved);
    ASSERT_EQ(other.load(first), vst3::kResultOk);
    MemoryStream firstStream(first);
    ASSERT_EQ(other.controller()->setComponentState(&firstStream), vst3::kResultOk);
    for (const ParamID id : {kLengthIn, kControlChannel, kFreeLength}) {
        EXPECT_EQ(other.controller()->getParamNormalized(id), 0.0) << id;
    }
    ASSERT_EQ(other.save(again), vst3::kResultOk);
    ASSERT_EQ(vornelio::decodeSavedState(again, state), vornelio::StateError::none);
    EXPECT_EQ(state.settings, vornelio::MusicalSettings{});
    ASSERT_NE(state.loop, nullptr);
    EXPECT_EQ(state.loop->length(), length) << "the loop of the first state";
    // The shortest state of version 1, a loop of one element, is shorter than the current header.
    std::vector<std::uint8_t> tiny(vornelio::kSavedStateV1HeaderSize + 8, 0);
    std::copy_n("VRNLLOOP", 8, tiny.begin());
    harness::putU32(tiny, 8, 1);
    harness::putU32(tiny, 12, 48);
    harness::putU32(tiny, 20, 1);
    harness::putU32(tiny, 24, 1);
    harness::reseal(tiny);
    ASSERT_LT(tiny.size(), vornelio::kSavedStateHeaderSize);
    EXPECT_EQ(other.load(tiny), vst3::kResultOk);
}

}  // namespace
}  // namespace vst3test
