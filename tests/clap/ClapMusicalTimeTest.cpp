// Musical time through clap_entry: loops of seconds at the host's rate, mono and stereo alike; bars of the
// transport's tempo and meter; a first take that sets the length; the control channel; the pedal from 64;
// and a state of the format's first version.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "instrument/ParameterList.h"
#include "instrument/SavedState.h"
#include "support/ClapHost.h"
#include "support/StateBytes.h"

namespace claptest {
namespace {

using namespace clap;
using vornelio::kControlChannel;
using vornelio::kFreeLength;
using vornelio::kLengthIn;

constexpr std::uint32_t kBlock = 8192;

struct Player {
    Player(const char* id, double rate) : instance(host, id), channels(id == kStereoId ? 2 : 1), rate(rate) {
        EXPECT_TRUE(instance.activate(rate, kBlock));
    }
    // One block: the input is `input(frame)` on every channel, from frame `at` of the whole run on.
    Output block(const EventList& events, float (*input)(std::int64_t)) {
        std::vector<std::vector<float>> in(static_cast<std::size_t>(channels), std::vector<float>(kBlock));
        for (std::uint32_t f = 0; f < kBlock; ++f) {
            for (auto& channel : in) {
                channel[f] = input(at + f);
            }
        }
        at += kBlock;
        return instance.play(in, kBlock, events);
    }
    TestHost host;
    ClapInstance instance;
    std::int32_t channels;
    double rate;
    std::int64_t at = 0;
};

float ones(std::int64_t frame) { return frame < 1000 ? 1.0f : 0.0f; }
float silence(std::int64_t) { return 0.0f; }
// A noise that never repeats within a loop, so that only the loop's own length brings it back.
float noise(std::int64_t frame) {
    const auto x = static_cast<std::uint32_t>(frame) * 2654435761u;
    return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
}

// The length of the loop the first block's events make, heard: the pedal records a burst at the loop's
// start, which comes back one lap later. Nothing sounds before it: the new loop is silent.
std::optional<std::int64_t> heardLength(Player& player, EventList events) {
    events.midi(0, 0xB0, 64, 127).midi(1000, 0xB0, 64, 0);
    Output out = player.block(events, ones);
    const EventList none;
    for (std::int64_t start = 0; start < 20 * static_cast<std::int64_t>(player.rate); start += kBlock) {
        for (std::uint32_t f = 0; f < kBlock; ++f) {
            if (out.left[f] != 0.0f) {
                EXPECT_NE(out.right[f], 0.0f);
                return start + f;
            }
        }
        out = player.block(none, silence);
    }
    return std::nullopt;
}

TEST(ClapMusicalTime, Controller127GivesSecondsAtTheHostsRateInMonoAndStereo) {
    for (const char* id : {kMonoId, kStereoId}) {
        for (const double rate : {44100.0, 48000.0, 96000.0}) {
            for (const std::uint8_t value : {1, 3, 0, 100}) {
                SCOPED_TRACE(testing::Message() << id << " at " << rate << ", value " << int{value});
                Player player(id, rate);
                EventList events;
                events.midi(0, 0xB0, 127, value);
                const double seconds = value == 0 ? 4 : value > 8 ? 8 : value;
                EXPECT_EQ(heardLength(player, events), static_cast<std::int64_t>(seconds * rate));
            }
        }
    }
}

TEST(ClapMusicalTime, TheFirstLoopLastsFourSecondsOfTheRate) {
    for (const char* id : {kMonoId, kStereoId}) {
        Player player(id, 48000.0);
        EXPECT_EQ(heardLength(player, EventList{}), 4 * 48000) << id;
    }
}

TEST(ClapMusicalTime, BarsFollowTheTransportsTempoAndMeter) {
    struct Case {
        double tempo;
        std::uint16_t numerator, denominator;
        std::uint8_t bars;
        std::int64_t frames;  // at 48 kHz
        bool asEvent;         // a transport event in the list rather than the process record's
    };
    const Case cases[] = {
        {90.0, 3, 4, 4, 4 * 96000, false},                                 // 2 s a bar
        {140.0, 7, 8, 3, 3 * 72000, false},                                // 3.5 quarter notes a bar: 1.5 s
        {140.0, 7, 8, 3, 3 * 72000, true},  {0.0, 0, 0, 1, 96000, false},  // no transport: 120 BPM in 4/4
        {40.0, 4, 4, 8, 2 * 288000, false},  // 6 s a bar: the two whole bars within 16 s
        {10.0, 4, 4, 1, 16 * 48000, false},  // 24 s a bar: cut to the longest loop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " BPM " << c.numerator << "/" << c.denominator << ", "
                                        << int{c.bars} << " bars" << (c.asEvent ? " (event)" : ""));
        Player player(kStereoId, 48000.0);
        const clap_event_transport_t transport = transportEvent(0, c.tempo, c.numerator, c.denominator);
        EventList events;
        if (c.tempo > 0.0 && c.asEvent) {
            events.raw(&transport, sizeof transport);
        } else if (c.tempo > 0.0) {
            player.instance.transport = &transport;
        }
        events.param(0, kLengthIn, 1.0).midi(0, 0xB0, 127, c.bars);
        EXPECT_EQ(heardLength(player, events), c.frames);
    }
}

// The free take: the pedal's press starts the loop, its release fixes the length; laps after the fade
// come back bit for bit.
std::int64_t freeTake(const char* id, bool bars, std::int64_t press, std::int64_t release,
                      std::int64_t expected) {
    Player player(id, 48000.0);
    std::vector<Output> outs;
    const std::int64_t end = release + 3 * expected + kBlock;
    for (std::int64_t start = 0; start < end; start += kBlock) {
        EventList events;
        if (start == 0) {
            events.param(0, kFreeLength, 1.0).param(0, kLengthIn, bars ? 1.0 : 0.0);
        }
        for (const auto& [frame, value] : {std::pair{press, 127}, std::pair{release, 0}}) {
            if (frame >= start && frame < start + kBlock) {
                events.midi(static_cast<std::uint32_t>(frame - start), 0xB0, 64,
                            static_cast<std::uint8_t>(value));
            }
        }
        outs.push_back(player.block(events, noise));
    }
    const auto sample = [&](std::int64_t frame, bool right) {
        const Output& out = outs[static_cast<std::size_t>(frame / kBlock)];
        return (right ? out.right : out.left)[static_cast<std::size_t>(frame % kBlock)];
    };
    // Before the take, the free loop is silent; the second and third laps after the release are the same.
    EXPECT_EQ(sample(press - 1, false), 0.0f);
    std::int64_t differences = 0, sounding = 0;
    for (std::int64_t f = release + expected; f < release + 2 * expected; ++f) {
        for (const bool right : {false, true}) {
            differences += sample(f, right) != sample(f + expected, right);
            sounding += sample(f, right) != 0.0f;
        }
    }
    EXPECT_GT(sounding, 0);
    return differences;
}

TEST(ClapMusicalTime, AFreeTakeOfTwoAndAHalfSecondsReturnsOneLapLaterBitForBit) {
    for (const char* id : {kMonoId, kStereoId}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(freeTake(id, false, 5000, 5000 + 120000, 120000), 0);
        // Had the loop any other length, the noise would not come back.
        EXPECT_NE(freeTake(id, false, 5000, 5000 + 120000, 120001), 0);
    }
}

TEST(ClapMusicalTime, AFreeTakeInBarsRoundsToTheNearestBar) {
    // 120 BPM in 4/4: 96000 frames a bar at 48 kHz.
    EXPECT_EQ(freeTake(kStereoId, true, 3000, 3000 + 129600, 96000), 0);   // 1.35 bars
    EXPECT_EQ(freeTake(kStereoId, true, 3000, 3000 + 148800, 192000), 0);  // 1.55 bars
    EXPECT_EQ(freeTake(kMonoId, true, 3000, 3000 + 20000, 96000), 0);      // at least one bar
}

// Whether the block's events record: a burst under the pedal comes back after the 4-second loop.
bool records(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pedal, double channel) {
    Player player(kMonoId, 48000.0);
    EventList events;
    events.param(0, kControlChannel, channel);
    for (const auto& [status, value] : pedal) {
        events.midi(0, status, 64, value);
    }
    events.midi(1000, 0xB0, 64, 0).midi(1000, 0xB2, 64, 0);
    Output out = player.block(events, ones);
    for (std::int64_t start = kBlock; start <= 4 * 48000; start += kBlock) {
        out = player.block(EventList{}, silence);
    }
    const std::size_t lap = 4 * 48000 - (4 * 48000 / kBlock) * kBlock;
    return out.left[lap] != 0.0f;
}

TEST(ClapMusicalTime, TheControlChannelIgnoresTheOthersAndThePedalIsDownFrom64) {
    EXPECT_TRUE(records({{0xB0, 127}}, 0.0)) << "Omni";
    EXPECT_TRUE(records({{0xB5, 127}}, 0.0)) << "Omni, channel 6";
    EXPECT_FALSE(records({{0xB0, 127}}, 3.0)) << "channel 1 while the control channel is 3";
    EXPECT_TRUE(records({{0xB2, 127}}, 3.0)) << "channel 3";
    EXPECT_TRUE(records({{0xB0, 64}}, 0.0)) << "value 64";
    EXPECT_FALSE(records({{0xB0, 63}}, 0.0)) << "value 63";
}

TEST(ClapMusicalTime, TheSettingsAreSavedAndAStateOfVersionOneLoadsWithTheDefaults) {
    TestHost host;
    ClapInstance instance(host, kStereoId);
    EventList settings;
    settings.param(0, kLengthIn, 1.0).param(0, kControlChannel, 5.0).param(0, kFreeLength, 1.0);
    instance.params()->flush(instance.plugin(), settings.list(), nullptr);
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(instance.save(saved));
    vornelio::SavedState state;
    ASSERT_EQ(vornelio::decodeSavedState(saved, state), vornelio::StateError::none);
    EXPECT_EQ(state.settings, (vornelio::MusicalSettings{vornelio::LengthUnit::bars, 5, true}));
    ASSERT_NE(state.loop, nullptr);
    const std::int32_t length = state.loop->length();

    ClapInstance other(host, kStereoId);
    ASSERT_TRUE(other.load(saved));
    EXPECT_EQ(other.value(kLengthIn), 1.0);
    EXPECT_EQ(other.value(kControlChannel), 5.0);
    ASSERT_TRUE(other.load(harness::versionOne(saved)));
    EXPECT_EQ(other.value(kLengthIn), 0.0);
    EXPECT_EQ(other.value(kControlChannel), 0.0);
    EXPECT_EQ(other.value(kFreeLength), 0.0);
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(other.save(again));
    ASSERT_EQ(vornelio::decodeSavedState(again, state), vornelio::StateError::none);
    ASSERT_NE(state.loop, nullptr);
    EXPECT_EQ(state.loop->length(), length) << "the loop of the first state";
}

}  // namespace
}  // namespace claptest
