// Musical time in the running vornelio-live, against a private JACK server: loops of seconds at the
// server's rate in mono and stereo, bars of --tempo and --time-signature or of the JACK transport, a free
// take that sets the length, the control channel and the pedal from 64. Each run records the outputs with
// Dry Mix at 1: a burst of input sounds at once, and again one lap later out of the loop.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "support/LiveSession.h"

namespace livetest {
namespace {

using namespace std::chrono_literals;

struct Session {
    Recording recording;
    std::string out, err;
    int exitCode = -1;
};

Session play(const std::filesystem::path& folder, int rate, const Performance& performance,
             const std::vector<std::string>& options) {
    JackServer server(folder, rate);
    TestClient player(server.name(), "player", performance);
    const std::filesystem::path file = folder / "take.wav";
    std::filesystem::remove(file);
    std::vector<std::string> arguments = {liveTool(),     "--server",       server.name(), "--record",
                                          file.string(),  "--param",        "Dry Mix=1",   "--connect-in",
                                          "player:audio", "--connect-midi", "player:midi"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ChildProcess looper(arguments, folder);
    EXPECT_TRUE(player.waitUntilPlayed(60s)) << looper.out() << looper.err();
    looper.signal(SIGTERM);
    Session run;
    run.exitCode = looper.wait(20s).value_or(-1);
    run.out = looper.out();
    run.err = looper.err();
    run.recording = readRecording(file);
    return run;
}

constexpr std::int64_t kBurst = 1000;

// Controller 127 with `value` and the pedal at 64 at frame 0 of a burst on `channel` (1 to 16), then the
// silence of `lap` frames and a little more.
Performance burst(std::uint8_t value, std::int64_t lap, int channel = 1) {
    Performance p;
    p.audio.assign(static_cast<std::size_t>(kBurst), 0.5f);
    const auto control = static_cast<std::uint8_t>(0xB0 | (channel - 1));
    p.midi = {{0, {control, 127, value}}, {0, {control, 64, 64}}, {kBurst, {control, 64, 0}}};
    p.frames = lap + 3 * kBurst;
    return p;
}

// The frames from the burst as it sounds dry to its return out of the loop; -1 when either is missing.
std::int64_t heardLap(const Recording& r) {
    std::int64_t first = -1;
    for (std::size_t i = 0; i < r.left.size(); ++i) {
        if (r.left[i] != 0.0f) {
            if (first < 0) {
                first = static_cast<std::int64_t>(i);
            } else if (static_cast<std::int64_t>(i) > first + kBurst) {
                return static_cast<std::int64_t>(i) - first;
            }
        }
    }
    return -1;
}

TEST(LiveMusicalTime, LoopsLastSecondsOfTheServersRateInMonoAndStereoAndBarsOfTheTempo) {
    struct Case {
        int rate;
        bool stereo;
        std::uint8_t value;
        std::vector<std::string> options;
        std::int64_t lap;
    } const cases[] = {
        {44100, false, 1, {}, 44100},
        {44100, true, 1, {}, 44100},
        {48000, false, 2, {}, 96000},
        {48000, true, 1, {}, 48000},
        {96000, false, 1, {}, 96000},
        {96000, true, 1, {}, 96000},
        // Quarter notes a minute, as the render tool takes them: 3/4 at 90 lasts 2 s, 7/8 at 140 1.5 s.
        {48000, true, 1, {"--length-in", "bars", "--tempo", "90", "--time-signature", "3/4"}, 96000},
        {48000, false, 2, {"--length-in", "bars", "--tempo", "140", "--time-signature", "7/8"}, 144000},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        if (c.stereo) {
            options.push_back("--stereo");
        }
        SCOPED_TRACE(testing::Message() << c.rate << " Hz" << (c.stereo ? " stereo" : "") << ", value "
                                        << int{c.value} << " " << testing::PrintToString(c.options));
        const ScratchFolder scratch;
        const Session run = play(scratch.path(), c.rate, burst(c.value, c.lap), options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.recording.sampleRate, c.rate);
        EXPECT_EQ(heardLap(run.recording), c.lap) << run.out << run.err;
    }
}

TEST(LiveMusicalTime, BarsFollowTheJackTransportOverTheCommandLine) {
    const ScratchFolder scratch;
    // JACK counts beats of the meter's note value: 140 eighths a minute in 7/8 make a bar of 3 s.
    Performance performance = burst(1, 144000);
    performance.tempo = Performance::Tempo{140.0, 7.0f, 8.0f};
    const Session run = play(scratch.path(), kRate, performance, {"--length-in", "bars", "--tempo", "60"});
    EXPECT_EQ(heardLap(run.recording), 144000) << run.out << run.err;
}

TEST(LiveMusicalTime, TheControlChannelIgnoresTheOthers) {
    const ScratchFolder scratch;
    // Controller 127 on channel 1 right after the loop was made on channel 2 would throw it away.
    Performance performance = burst(1, 48000, 2);
    performance.midi.push_back({10, {0xB0, 127, 8}});
    const Session run = play(scratch.path(), kRate, performance, {"--control-channel", "2"});
    EXPECT_EQ(heardLap(run.recording), 48000) << run.out << run.err;
}

TEST(LiveMusicalTime, AFreeTakeOfTwoAndAHalfSecondsReturnsOneLapLaterBitForBit) {
    constexpr std::int64_t kTake = 120000;
    Performance p;
    p.audio.resize(static_cast<std::size_t>(kTake));
    for (std::int64_t i = 0; i < kTake; ++i) {
        const auto x = static_cast<std::uint32_t>(i + 1) * 2654435761u;
        p.audio[static_cast<std::size_t>(i)] = static_cast<float>(x >> 8) / 16777216.0f - 0.5f + 1e-3f;
    }
    p.midi = {{0, {0xB0, 64, 127}}, {kTake, {0xB0, 64, 0}}};
    p.frames = 4 * kTake + 4000;
    const ScratchFolder scratch;
    const Session run = play(scratch.path(), kRate, p, {"--free-length"});
    const Recording& r = run.recording;
    std::int64_t start = -1;
    for (std::size_t i = 0; i < r.left.size() && start < 0; ++i) {
        start = r.left[i] != 0.0f ? static_cast<std::int64_t>(i) : -1;
    }
    ASSERT_GE(start, 0) << run.err;
    ASSERT_GE(static_cast<std::int64_t>(r.left.size()), start + 4 * kTake) << run.err;
    std::int64_t differences = 0, sounding = 0;
    for (std::int64_t f = start + 2 * kTake; f < start + 3 * kTake; ++f) {
        const auto k = static_cast<std::size_t>(f), next = static_cast<std::size_t>(f + kTake);
        differences += (r.left[k] != r.left[next]) + (r.right[k] != r.right[next]);
        sounding += r.left[k] != 0.0f;
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(sounding, kTake / 2);
}

}  // namespace
}  // namespace livetest
