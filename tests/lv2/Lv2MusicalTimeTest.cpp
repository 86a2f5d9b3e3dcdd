// Musical time through lilv: loops of seconds at the host's rate, mono and stereo alike; bars of the
// time:Position objects on the MIDI input; a first take that sets the length; the control channel; the
// pedal from 64; and a state of the format's first version.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instrument/ParameterList.h"
#include "instrument/SavedState.h"
#include "loop/LoopImage.h"
#include "support/Lv2Host.h"
#include "support/StateBytes.h"

namespace lv2test {
namespace {

using vornelio::kControlChannel;
using vornelio::kFreeLength;
using vornelio::kLengthIn;

constexpr std::uint32_t kBlock = 4096;

struct Played {
    std::vector<float> left, right;
};

struct Player {
    Player(const char* uri, double rate) : instance(uri, true, rate), rate(rate) { instance.activate(); }
    // One block; the input is `input(frame)` on every channel, its frames counted from `origin`.
    Played block(const std::vector<Midi>& midi, float (*input)(std::int64_t),
                 const std::vector<Position>& positions = {}) {
        std::vector<float> in(kBlock);
        for (std::uint32_t f = 0; f < kBlock; ++f) {
            in[f] = input(at - origin + f);
        }
        at += kBlock;
        Played out{std::vector<float>(kBlock), std::vector<float>(kBlock)};
        instance.run(in.data(), in.data(), out.left.data(), out.right.data(), kBlock, midi, positions);
        return out;
    }
    Instance instance;
    double rate;
    std::int64_t at = 0;
    std::int64_t origin = 0;
};

Midi cc(std::uint32_t frame, std::uint8_t status, std::uint8_t controller, std::uint8_t value) {
    return {frame, {status, controller, value}};
}

float ones(std::int64_t frame) { return frame < 1000 ? 1.0f : 0.0f; }
float silence(std::int64_t) { return 0.0f; }
float noise(std::int64_t frame) {
    const auto x = static_cast<std::uint32_t>(frame) * 2654435761u;
    return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
}

// The length of the loop the first block's events make, heard: a burst recorded at the loop's start comes
// back one lap later; nothing sounds before it.
std::optional<std::int64_t> heardLength(Player& player, std::vector<Midi> midi,
                                        const std::vector<Position>& positions = {}) {
    midi.push_back(cc(0, 0xB0, 64, 127));
    midi.push_back(cc(1000, 0xB0, 64, 0));
    player.origin = player.at;
    Played out = player.block(midi, ones, positions);
    for (std::int64_t start = 0; start < 20 * static_cast<std::int64_t>(player.rate); start += kBlock) {
        for (std::uint32_t f = 0; f < kBlock; ++f) {
            if (out.left[f] != 0.0f) {
                return start + f;
            }
        }
        out = player.block({}, silence);
    }
    return std::nullopt;
}

TEST(Lv2MusicalTime, Controller127GivesSecondsAtTheHostsRateInMonoAndStereo) {
    for (const char* uri : {kMonoUri, kStereoUri}) {
        for (const double rate : {44100.0, 48000.0, 96000.0}) {
            for (const std::uint8_t value : {2, 0, 9}) {
                SCOPED_TRACE(testing::Message() << uri << " at " << rate << ", value " << int{value});
                Player player(uri, rate);
                const double seconds = value == 0 ? 4 : value > 8 ? 8 : value;
                EXPECT_EQ(heardLength(player, {cc(0, 0xB0, 127, value)}),
                          static_cast<std::int64_t>(seconds * rate));
            }
        }
        Player first(uri, 48000.0);
        EXPECT_EQ(heardLength(first, {}), 4 * 48000) << uri << ": the first loop";
    }
}

TEST(Lv2MusicalTime, BarsFollowTheTimePositionOnTheMidiInput) {
    // LV2 counts the tempo in beats of the meter's note value: a bar is beatsPerBar of them.
    struct Case {
        Position position;
        std::uint8_t bars;
        std::int64_t frames;  // at 48 kHz
    } const cases[] = {
        {{0, 90.0f, 3.0f, 4.0f}, 4, 4 * 96000},    // 2 s a bar
        {{0, 140.0f, 7.0f, 8.0f}, 2, 2 * 144000},  // 140 eighths a minute in 7/8: 3 s a bar
        {{0, 0.0f, 7.0f, 8.0f}, 2, 2 * 96000},     // no tempo a bar can be made of: 120 BPM in 4/4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.beatsPerMinute << " BPM " << c.position.beatsPerBar
                                        << "/" << c.position.beatUnit);
        Player player(kStereoUri, 48000.0);
        player.instance.setControl(kLengthIn, 1.0f);
        EXPECT_EQ(heardLength(player, {cc(0, 0xB0, 127, c.bars)}, {c.position}), c.frames);
    }
    // A position that comes after controller 127 counts for the next loop only.
    Player player(kMonoUri, 48000.0);
    player.instance.setControl(kLengthIn, 1.0f);
    EXPECT_EQ(heardLength(player, {cc(0, 0xB0, 127, 1)}, {{10, 140.0f, 7.0f, 8.0f}}), 96000);
    EXPECT_EQ(heardLength(player, {cc(0, 0xB0, 127, 1)}), 144000);
}

// A free take from `press` to `release`; answers how many samples of the second lap after the release
// differ from the third when the loop lasts `expected` frames.
std::int64_t freeTake(const char* uri, bool bars, std::int64_t press, std::int64_t release,
                      std::int64_t expected) {
    Player player(uri, 48000.0);
    player.instance.setControl(kFreeLength, 1.0f);
    player.instance.setControl(kLengthIn, bars ? 1.0f : 0.0f);
    std::vector<Played> outs;
    for (std::int64_t start = 0; start < release + 3 * expected + kBlock; start += kBlock) {
        std::vector<Midi> midi;
        for (const auto& [frame, value] : {std::pair{press, 127}, std::pair{release, 0}}) {
            if (frame >= start && frame < start + kBlock) {
                midi.push_back(cc(static_cast<std::uint32_t>(frame - start), 0xB0, 64,
                                  static_cast<std::uint8_t>(value)));
            }
        }
        outs.push_back(player.block(midi, noise));
    }
    const auto sample = [&](std::int64_t frame, bool right) {
        const Played& out = outs[static_cast<std::size_t>(frame / kBlock)];
        return (right ? out.right : out.left)[static_cast<std::size_t>(frame % kBlock)];
    };
    EXPECT_EQ(sample(press - 1, false), 0.0f) << "the free loop is silent before its take";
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

TEST(Lv2MusicalTime, AFreeTakeSetsTheLengthAndRoundsToTheNearestBarInBars) {
    for (const char* uri : {kMonoUri, kStereoUri}) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(freeTake(uri, false, 5000, 5000 + 120000, 120000), 0) << "2.5 s";
        EXPECT_NE(freeTake(uri, false, 5000, 5000 + 120000, 119999), 0);
        EXPECT_EQ(freeTake(uri, true, 5000, 5000 + 129600, 96000), 0) << "1.35 bars of 120 BPM in 4/4";
        EXPECT_EQ(freeTake(uri, true, 5000, 5000 + 148800, 192000), 0) << "1.55 bars";
    }
}

bool records(std::uint8_t status, std::uint8_t value, float channel) {
    Player player(kMonoUri, 48000.0);
    player.instance.setControl(kControlChannel, channel);
    Played out = player.block({cc(0, status, 64, value), cc(1000, status, 64, 0)}, ones);
    while (player.at <= 4 * 48000) {
        out = player.block({}, silence);
    }
    return out.left[static_cast<std::size_t>(4 * 48000 - (player.at - kBlock))] != 0.0f;
}

TEST(Lv2MusicalTime, TheControlChannelIgnoresTheOthersAndThePedalIsDownFrom64) {
    EXPECT_TRUE(records(0xB7, 127, 0.0f)) << "Omni, channel 8";
    EXPECT_FALSE(records(0xB0, 127, 16.0f)) << "channel 1 while the control channel is 16";
    EXPECT_TRUE(records(0xBF, 127, 16.0f)) << "channel 16";
    EXPECT_TRUE(records(0xB0, 64, 0.0f)) << "value 64";
    EXPECT_FALSE(records(0xB0, 63, 0.0f)) << "value 63";
}

TEST(Lv2MusicalTime, AStateOfVersionOneStillLoads) {
    World& world = World::instance();
    vornelio::LoopImage image;
    image.content = vornelio::SampleBuffer::zeros(48000);
    image.content[100] = 0.5f;
    const std::vector<std::uint8_t> bytes =
        harness::versionOne(vornelio::encodeSavedState(image, {0.95f, 1.0f, 0.0f}));
    struct Stored {
        LV2_URID key, type;
        const std::vector<std::uint8_t>* bytes;
    } stored{world.map().map("https://vornelio.example/plugins/VornelioVSTi/state#loopBytes"),
             world.map().map(LV2_ATOM__Chunk), &bytes};
    auto retrieve = [](LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                       std::uint32_t* flags) -> const void* {
        const auto* s = static_cast<const Stored*>(handle);
        if (key != s->key) {
            return nullptr;
        }
        *size = s->bytes->size();
        *type = s->type;
        *flags = LV2_STATE_IS_POD;
        return s->bytes->data();
    };
    Player player(kMonoUri, 48000.0);
    const LV2_Feature* none[] = {nullptr};
    player.instance.deactivate();
    ASSERT_EQ(player.instance.stateInterface()->restore(player.instance.handle(), retrieve, &stored, 0, none),
              LV2_STATE_SUCCESS)
        << player.instance.log().text();
    player.instance.activate();
    // The loop of one second at 48 kHz plays its sample at frame 100 of every lap.
    std::vector<std::int64_t> heard;
    for (int n = 0; n < 30; ++n) {
        const Played out = player.block({}, silence);
        for (std::uint32_t f = 0; f < kBlock; ++f) {
            if (out.left[f] != 0.0f) {
                heard.push_back(player.at - kBlock + f);
            }
        }
    }
    EXPECT_EQ(heard, (std::vector<std::int64_t>{100, 48100, 96100}));
}

}  // namespace
}  // namespace lv2test
