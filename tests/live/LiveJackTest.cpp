// vornelio-live against a private JACK server: a take played by a test client of our own and recorded
// to a file, compared with the core run over the same performance; and what happens at the edges (no
// server, the server killed, the program stopped or killed while it records, command lines it refuses).
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/LiveSession.h"

namespace {

using namespace std::chrono_literals;
using namespace livetest;

constexpr std::int64_t kLap = 176400;  // the initial loop: 4 seconds at 44100 elements, mono
// The record gain once it has ramped up: 1 + 0.005 less a rounding, not 1.
constexpr float kFullGain = 1.0049993f;

// The performance on the test client's time line. The phrase starts after the pedal is down and the
// gain has ramped up; the reverse key comes after the phrase has come back once, `kGap` frames later.
// None of the frames falls on a period boundary, so a message applied at its block's start would show.
constexpr std::int64_t kPedalDown = 1000;
constexpr std::int64_t kPhraseStart = 3000;
constexpr std::int64_t kPhraseFrames = 24000;
constexpr std::int64_t kPedalUp = kPhraseStart + kPhraseFrames + 1111;
constexpr std::int64_t kGap = 4801;
constexpr std::int64_t kReverseKey = kPhraseStart + kLap + kPhraseFrames + kGap;
// Then more messages in one period than the looper's event list holds (it plays such a period in
// parts): an odd number of reverse keys, which leaves the loop playing forwards again. The performance
// starts on a period boundary, so this is one period of both clients.
constexpr std::int64_t kBurstStart = (kReverseKey + kGap + kPhraseFrames + 2000) / kPeriod * kPeriod + 10;
constexpr int kBurstKeys = 301;
constexpr std::int64_t kPerformanceFrames = kBurstStart + 9000;

// A chirp under a decaying envelope, opening with a sharp first sample: it is not the same backwards,
// and its first frame marks where it lies in the recording.
std::vector<float> phrase() {
    std::vector<float> samples(kPhraseFrames);
    for (std::int64_t i = 0; i < kPhraseFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = std::exp(-3.0 * t);
        samples[static_cast<std::size_t>(i)] =
            static_cast<float>(0.5 * envelope * std::sin(2.0 * M_PI * (220.0 + 600.0 * t) * t));
    }
    samples[0] = 0.75f;
    return samples;
}

Performance take() {
    Performance performance;
    const std::vector<float> samples = phrase();
    performance.audio.assign(static_cast<std::size_t>(kPhraseStart), 0.0f);
    performance.audio.insert(performance.audio.end(), samples.begin(), samples.end());
    performance.midi = {
        {kPedalDown, {0xB0, 64, 127}},
        {kPedalUp, {0xB3, 64, 0}},  // any channel
        {kReverseKey, {0x90, 48, 100}},
        {kReverseKey + 333, {0x80, 48, 0}},
    };
    for (int i = 0; i < kBurstKeys; ++i) {
        performance.midi.push_back({kBurstStart + i * 240 / kBurstKeys, {0x90, 48, 1}});
    }
    performance.frames = kPerformanceFrames;
    return performance;
}

struct Take {
    Recording recording;
    int exitCode = -1;
    std::string out, err;
    std::uint32_t xruns = 0;
};

// The number in the program's last line that comes right after `label` ("stopped; 3 xruns" has the
// xruns after "stopped; "), or nothing.
std::optional<double> reported(const std::string& out, const std::string& label) {
    const std::size_t at = out.rfind(label);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::strtod(out.c_str() + at + label.size(), nullptr);
}

std::uint32_t reportedXruns(const std::string& out) {
    return static_cast<std::uint32_t>(reported(out, "stopped; ").value_or(0));
}

// One run: a fresh server, the looper recording with `options`, the test client's performance, then
// `stop` while the take is still being recorded (the file must come out complete).
Take playTake(const std::filesystem::path& folder, const Performance& performance,
              const std::vector<std::string>& options, int stop) {
    Take result;
    JackServer server(folder);
    TestClient player(server.name(), "player", performance);
    const std::filesystem::path file = folder / "take.wav";
    std::filesystem::remove(file);
    std::vector<std::string> arguments = {liveTool(), "--server",    server.name(), "--client-name", "looper",
                                          "--record", file.string(), "--param",     "Dry Mix=1"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ChildProcess looper(arguments, folder);
    const bool played = player.waitUntilPlayed(60s);
    EXPECT_TRUE(played) << "the performance did not finish; the looper said:\n"
                        << looper.out() << looper.err();
    looper.signal(stop);
    result.exitCode = looper.wait(20s).value_or(-1);
    result.out = looper.out();
    result.err = looper.err();
    result.xruns = std::max(player.xruns(), reportedXruns(result.out));
    result.recording = readRecording(file);
    return result;
}

// The dummy driver keeps time with a timer on a shared machine: a run in which the server reported an
// xrun may have lost a period, and is played again, up to three times in all. Fails with what `judge`
// found wrong in each run.
template <typename Play, typename Judge>
void playUntilRight(Play play, Judge judge) {
    std::string failures;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const Take result = play();
        const std::string wrong = judge(result);
        std::cout << "attempt " << attempt << ": " << result.xruns << " xruns, "
                  << result.recording.left.size() << " frames recorded"
                  << (wrong.empty() ? ", as expected" : "") << "\n";
        if (wrong.empty()) {
            return;
        }
        failures += "attempt " + std::to_string(attempt) + " (" + std::to_string(result.xruns) +
                    " xruns): " + wrong + "\n";
        if (result.xruns == 0) {
            break;
        }
    }
    ADD_FAILURE() << failures;
}

std::int64_t firstSound(const std::vector<float>& samples) {
    const auto found = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
    return found == samples.end() ? -1 : found - samples.begin();
}

// What is wrong with a take, or nothing.
std::string judge(const Take& take) {
    std::ostringstream wrong;
    const Recording& r = take.recording;
    if (take.exitCode != 0) {
        wrong << "exit code " << take.exitCode << " after SIGTERM\n" << take.err;
        return wrong.str();
    }
    // Every action from the MIDI port is told on a line of its own (of a burst within one block, the
    // last, which leaves the loop playing forwards).
    for (const char* said :
         {"pedal down: recording", "pedal up: playing", "reverse: backwards", "reverse: forwards"}) {
        if (take.out.find(said) == std::string::npos) {
            wrong << "the looper did not say \"" << said << "\":\n" << take.out;
            return wrong.str();
        }
    }
    const auto frames = static_cast<std::int64_t>(r.left.size());
    if (r.sampleRate != kRate || frames < kPerformanceFrames) {
        wrong << "the recording has " << frames << " frames at " << r.sampleRate << " Hz";
        return wrong.str();
    }
    if (headerBytes(r) >= 4096) {
        wrong << "the file holds " << headerBytes(r) << " bytes more than its header counts";
        return wrong.str();
    }
    // The phrase's first frame in the recording gives the fixed offset between the two clients' time
    // lines; everything else must then lie where the performance put it.
    const std::int64_t offset = firstSound(r.left) - kPhraseStart;
    if (offset < 0) {
        wrong << "no dry phrase in the recording";
        return wrong.str();
    }
    const std::vector<float> samples = phrase();
    for (std::int64_t i = 0; i < kPhraseFrames; ++i) {
        const float played = samples[static_cast<std::size_t>(i)];
        const auto at = [&](std::int64_t frame) { return r.left[static_cast<std::size_t>(offset + frame)]; };
        if (at(kPhraseStart + i) != played) {
            wrong << "the dry phrase differs at its frame " << i << "\n";
            break;
        }
        // Exactly one lap later, as the loop recorded it.
        if (std::abs(at(kPhraseStart + kLap + i) - kFullGain * played) > 1e-6f) {
            wrong << "the phrase does not come back one lap (" << kLap << " frames) later: its frame " << i
                  << "\n";
            break;
        }
        // After the reverse key the loop plays it backwards, from where the key found it.
        if (std::abs(at(kReverseKey + kGap + kPhraseFrames - i) - kFullGain * played) > 1e-6f) {
            wrong << "the phrase is not played backwards after the reverse key: its frame " << i << "\n";
            break;
        }
    }
    if (r.left[static_cast<std::size_t>(offset + kPhraseStart + kLap - 1)] != 0.0f) {
        wrong << "sound just before the lap's end\n";
    }

    // The core over the same input and events, shifted by the offset, frame for frame.
    std::vector<float> input(static_cast<std::size_t>(frames), 0.0f);
    std::copy(samples.begin(), samples.end(), input.begin() + offset + kPhraseStart);
    std::vector<harness::Cue> cues;
    for (const MidiAt& m : ::take().midi) {
        cues.push_back(
            harness::midi(static_cast<std::uint32_t>(offset + m.frame), m.bytes[0], m.bytes[1], m.bytes[2]));
    }
    const harness::Take core = runCore(input, cues, 1.0f);
    const std::vector<float>& left = core.left;
    const std::vector<float>& right = core.right;
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (r.left[k] != left[k] || r.right[k] != right[k]) {
            wrong << "the recording differs from the core's run at frame " << i << " (" << r.left[k] << ", "
                  << r.right[k] << " instead of " << left[k] << ", " << right[k] << ")\n";
            break;
        }
    }
    return wrong.str();
}

TEST(LiveTake, RecordsWhatTheCoreWouldPlayAndStopsCleanlyOnSigterm) {
    const ScratchFolder scratch;
    playUntilRight(
        [&] {
            return playTake(scratch.path(), take(),
                            {"--connect-in", "player:audio", "--connect-midi", "play.r:m.*"}, SIGTERM);
        },
        judge);
}

// In stereo the one port that --connect-in names feeds both inputs, and each output passes its own
// input through; Ctrl-C ends the take as cleanly as SIGTERM.
TEST(LiveTake, FeedsBothStereoInputsFromOneMatchingPortAndStopsCleanlyOnSigint) {
    const ScratchFolder scratch;
    Performance performance;
    performance.audio.assign(static_cast<std::size_t>(kPhraseStart), 0.0f);
    const std::vector<float> samples = phrase();
    performance.audio.insert(performance.audio.end(), samples.begin(), samples.end());
    performance.frames = static_cast<std::int64_t>(performance.audio.size()) + 4000;
    playUntilRight(
        [&] {
            return playTake(scratch.path(), performance, {"--stereo", "--connect-in", "player:audio"},
                            SIGINT);
        },
        [&](const Take& result) -> std::string {
            const Recording& r = result.recording;
            if (result.exitCode != 0 || r.left.size() < static_cast<std::size_t>(performance.frames)) {
                return "exit code " + std::to_string(result.exitCode) + " with " +
                       std::to_string(r.left.size()) + " frames recorded\n" + result.err;
            }
            const std::int64_t onset = firstSound(r.left);
            for (std::int64_t i = 0; i < kPhraseFrames; ++i) {
                const auto k = static_cast<std::size_t>(onset + i);
                if (onset < 0 || r.left[k] != samples[static_cast<std::size_t>(i)] ||
                    r.right[k] != r.left[k]) {
                    return "the outputs do not both pass the phrase at its frame " + std::to_string(i);
                }
            }
            return "";
        });
}

// ---- The edges ----

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

TEST(LiveEdges, WithoutAServerSaysHowToStartOneInOneLine) {
    const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ChildProcess looper({liveTool(), "--server", "vornelio-nobody-" + std::to_string(::getpid()), "--record",
                         (folder / "take.wav").string()},
                        folder);
    EXPECT_EQ(looper.wait(20s), 1);
    const std::vector<std::string> said = lines(looper.err());
    ASSERT_EQ(said.size(), 1u) << looper.err();
    EXPECT_NE(said[0].find("no JACK server"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("jackd -d dummy"), std::string::npos) << said[0];
    EXPECT_EQ(looper.out(), "");
    EXPECT_FALSE(std::filesystem::exists(folder / "take.wav"));
}

// A command line that cannot work fails before it touches a server, with one line.
TEST(LiveEdges, RefusesBadCommandLinesInOneLine) {
    const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    const std::string existing = (folder / "earlier.wav").string();
    std::ofstream(existing) << "an earlier take";
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {{"--param", "Volume=1"}, 2, "no parameter Volume (there are Feedback, Loop Mix, Dry Mix)"},
        {{"--param", "Dry Mix=1.5"}, 2, "the value must lie between 0 and 1"},
        {{"--param", "Dry Mix"}, 2, "is not of the form NAME=VALUE"},
        {{"--bogus", "1"}, 2, "unknown option or extra argument: --bogus 1"},
        {{"--program", "32"}, 2, "--program"},
        {{"--record", existing}, 1, "exists already; add --force"},
        {{"--record", (folder / "take.mp3").string()}, 1, "use a .wav, .w64 or .caf file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {liveTool(), "--server", "vornelio-nobody"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess looper(arguments, folder);
        EXPECT_EQ(looper.wait(20s), c.exitCode) << c.arguments[0] << " " << c.arguments[1];
        const std::vector<std::string> said = lines(looper.err());
        ASSERT_EQ(said.size(), 1u) << looper.err();
        EXPECT_NE(said[0].find(c.message), std::string::npos) << said[0];
        // A wrong command line says where to look, as the render tool's does.
        EXPECT_EQ(said[0].find("; see --help") != std::string::npos, c.exitCode == 2) << said[0];
    }
    std::string kept;
    std::getline(std::ifstream(existing), kept);
    EXPECT_EQ(kept, "an earlier take");
}

// Several values after one --param, as its help shows them: each is taken (a wrong name among them is
// named), and a line of good ones goes on to the server.
TEST(LiveEdges, TakesSeveralParameterValuesAfterOneParam) {
    const ScratchFolder scratch;
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    struct Case {
        std::vector<std::string> parameters;
        int exitCode;  // 1: the line was good and went on to the server; 2: it was refused
        std::string message;
    };
    const Case cases[] = {
        {{"Dry Mix=0.5", "Loop Mix=0.8"}, 1, "no JACK server"},
        {{"Dry Mix=0.5", "feedback=0.25", "2=1"}, 1, "no JACK server"},
        {{"Dry Mix=0.5", "Volume=1"}, 2, "no parameter Volume"},
        {{"Dry Mix=0.5", "Loop Mix"}, 2, "\"Loop Mix\" is not of the form NAME=VALUE"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {liveTool(), "--param"};
        arguments.insert(arguments.end(), c.parameters.begin(), c.parameters.end());
        arguments.insert(arguments.end(), {"--server", "vornelio-nobody-" + std::to_string(::getpid())});
        ChildProcess looper(arguments, scratch.path());
        EXPECT_EQ(looper.wait(20s), c.exitCode) << c.parameters.back();
        const std::vector<std::string> said = lines(looper.err());
        ASSERT_EQ(said.size(), 1u) << looper.err();
        EXPECT_NE(said[0].find(c.message), std::string::npos) << said[0];
    }
}

std::int64_t reportedFrames(const std::string& out) {
    const std::optional<double> seconds = reported(out, "recorded ");
    return seconds ? std::llround(*seconds * kRate) : -1;
}

// Waits until the looper has said `started` (it has started recording), then for `time` more.
void letItRecord(ChildProcess& looper, std::chrono::milliseconds time,
                 const std::string& started = "recording into") {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (looper.out().find(started) == std::string::npos && looper.running() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(looper.out().find(started), std::string::npos) << looper.out() << looper.err();
    std::this_thread::sleep_for(time);
}

TEST(LiveEdges, TheServerKilledMidTakeEndsItWithALineAndAClosedRecording) {
    const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    const std::filesystem::path file = folder / "take.wav";
    JackServer server(folder);
    ChildProcess looper({liveTool(), "--server", server.name(), "--record", file.string()}, folder);
    letItRecord(looper, 1500ms);
    server.kill();
    EXPECT_EQ(looper.wait(20s), 1) << looper.err();
    const std::vector<std::string> said = lines(looper.err());
    ASSERT_EQ(said.size(), 1u) << looper.err();
    EXPECT_NE(said[0].find("the JACK server has gone away; the recording is closed"), std::string::npos);
    // Closed, not merely cut off: the header counts every frame the program says it wrote.
    const Recording recording = readRecording(file);
    const auto frames = static_cast<std::int64_t>(recording.left.size());
    EXPECT_GT(frames, kRate);
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(reportedFrames(looper.out())), kRate / 100.0)
        << looper.out();
    EXPECT_LT(headerBytes(recording), 4096u) << "frames in the file that its header does not count";
}

TEST(LiveEdges, AutoConnectsTheFirstPhysicalPortsAndAPatternThatMatchesNothingStopsTheStart) {
    const ScratchFolder scratch;
    JackServer server(scratch.path());
    {
        ChildProcess looper({liveTool(), "--server", server.name(), "--client-name", "looper", "--auto"},
                            scratch.path());
        letItRecord(looper, 0ms, "vornelio-live: client");
        using Ports = std::vector<std::string>;
        EXPECT_EQ(connectionsOf(server.name(), "looper:in_1"), Ports{"system:capture_1"});
        EXPECT_EQ(connectionsOf(server.name(), "looper:out_1"), Ports{"system:playback_1"});
        EXPECT_EQ(connectionsOf(server.name(), "looper:out_2"), Ports{"system:playback_2"});
        looper.signal(SIGTERM);
        EXPECT_EQ(looper.wait(20s), 0) << looper.err();
    }
    const std::filesystem::path file = scratch.path() / "take.wav";
    ChildProcess looper({liveTool(), "--server", server.name(), "--record", file.string(), "--connect-in",
                         "system:capture_1", "--connect-midi", "nothing-here"},
                        scratch.path());
    EXPECT_EQ(looper.wait(20s), 1);
    const std::vector<std::string> said = lines(looper.err());
    ASSERT_EQ(said.size(), 1u) << looper.err();
    EXPECT_NE(said[0].find("--connect-midi \"nothing-here\": no JACK port"), std::string::npos) << said[0];
    EXPECT_FALSE(std::filesystem::exists(file)) << "a take that never began leaves no file";
}

// What a crash or a power cut leaves: the file plays up to its last header update.
TEST(LiveEdges, AKilledProgramLeavesATakeThatPlaysUpToItsLastHeaderUpdate) {
    const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    const std::filesystem::path file = folder / "take.wav";
    JackServer server(folder);
    ChildProcess looper({liveTool(), "--server", server.name(), "--record", file.string()}, folder);
    letItRecord(looper, 3000ms);  // past the first header update, two seconds in
    looper.signal(SIGKILL);
    looper.wait(10s);
    server.kill();
    const Recording recording = readRecording(file);
    EXPECT_EQ(recording.sampleRate, kRate);
    EXPECT_GE(recording.left.size(), static_cast<std::size_t>(kRate)) << "frames in the header";
}

}  // namespace
