// What a listener hears when vornelio-render plays the instrument: a recorded phrase comes back one lap
// later, backwards after key 48, at half speed after key 55, and a stereo input fills both loop
// channels. These runs use the tool's default module, the instrument of this build.
#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;

constexpr int kRate = 44'100;
constexpr int kBlock = 441;              // 100 blocks a second: every event below falls on a block boundary
constexpr std::size_t kLap = 44'100;     // the one-second mono loop that controller 127 with value 1 makes
constexpr std::size_t kPhrase = 35'280;  // 0.8 s of noise, recorded into the first lap
// Pulses at 960 per quarter note and 120 beats per minute: 1920 to the second.
constexpr int kSecond = 1920;
// The input's gain into the loop ramps up over the first 200 frames of recording to this value; the
// comparisons start after the ramp.
constexpr float kRecordGain = 1.0049993f;
constexpr std::size_t kAfterRamp = 300;

class InstrumentTest : public RenderTest {
protected:
    // Renders `input` under `track` and returns the output; the plug-in is the default one.
    Audio render(const Channels& input, const std::vector<MidiMessage>& track, const std::string& seconds,
                 std::vector<std::string> extra = {}) {
        writeAudio(file("in.wav"), input, kRate);
        writeMidi(file("perf.mid"), {track}, 960);
        std::vector<std::string> arguments = {
            "in.wav",   "--midi", "perf.mid", "-o", "out.wav", "-f", "float", "-b", std::to_string(kBlock),
            "--length", seconds};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        last_ = run(arguments);
        EXPECT_EQ(last_.exitCode, 0) << last_.err;
        Audio out = readAudio(file("out.wav"));
        EXPECT_EQ(out.channels.size(), 2u);
        return out;
    }

    // A fresh one-second loop, the pedal down while the phrase plays and up at the end of the lap.
    static std::vector<MidiMessage> recordOneLap() {
        return {{0, {0xB0, 127, 1}}, {0, {0xB0, 64, 127}}, {kSecond, {0xB0, 64, 0}}};
    }

    static Channels phraseInput(std::uint32_t seed) {
        std::vector<float> phrase = noise(kPhrase, seed);
        phrase.resize(kLap, 0.0f);
        return {phrase};
    }

    ToolRun last_;
};

// Output frames `first`.. compared with the recorded phrase as `position(k)` picks it for output frame
// first + k, wherever that position lies in the part of the phrase recorded at full gain.
template <typename Position>
void expectPhrase(const std::vector<float>& out, std::size_t first, std::size_t count,
                  const std::vector<float>& phrase, Position position) {
    std::size_t compared = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t p = position(k);
        if (p < kAfterRamp || p >= kPhrase) {
            continue;
        }
        ASSERT_NEAR(out[first + k], kRecordGain * phrase[p], 1.0e-6f) << "output frame " << first + k;
        ++compared;
    }
    EXPECT_GT(compared, kPhrase / 2);
}

TEST_F(InstrumentTest, RecordedPhraseComesBackOneLapLater) {
    const Channels input = phraseInput(21);

    const Audio out = render(input, recordOneLap(), "3");

    ASSERT_EQ(out.frames(), 3 * kRate);
    // The default module: the build's instrument, through the link that the build puts beside the tool.
    const std::string beside =
        (std::filesystem::path(RENDER_TOOL).parent_path() / "VornelioVSTi.so").string();
    EXPECT_THAT(last_.out, HasSubstr("module   VornelioVSTi (" + beside + ")"));
    EXPECT_EQ(std::filesystem::canonical(beside), std::filesystem::canonical(VORNELIO_PLUGIN));
    const std::vector<float>& left = out.channels[0];
    // The first lap only records: Dry Mix is 0, so nothing is heard yet.
    EXPECT_EQ(std::vector<float>(left.begin(), left.begin() + kLap), std::vector<float>(kLap, 0.0f));
    expectPhrase(left, kLap, kLap, input[0], [](std::size_t k) { return k; });
    // The third lap repeats the second, apart from the frames the fade after the pedal still wrote.
    for (std::size_t k = 202; k < kLap; ++k) {
        ASSERT_EQ(left[2 * kLap + k], left[kLap + k]) << "frame " << k << " of the third lap";
    }
    EXPECT_EQ(out.channels[1], left) << "a mono loop is heard on both outputs";
}

TEST_F(InstrumentTest, Key48PlaysThePhraseBackwards) {
    const Channels input = phraseInput(22);
    std::vector<MidiMessage> track = recordOneLap();
    track.push_back({2 * kSecond, {0x90, 48, 100}});

    const Audio out = render(input, track, "3");

    ASSERT_EQ(out.frames(), 3 * kRate);
    // At 2 s the loop is back at its start and turns round: output frame k of the third lap plays
    // loop element -k, wrapped.
    expectPhrase(out.channels[0], 2 * kLap, kLap, input[0], [](std::size_t k) { return (kLap - k) % kLap; });
}

TEST_F(InstrumentTest, Key55PlaysThePhraseAtHalfSpeed) {
    const Channels input = phraseInput(23);
    std::vector<MidiMessage> track = recordOneLap();
    track.push_back({2 * kSecond, {0x90, 55, 100}});

    const Audio out = render(input, track, "4");
    ASSERT_EQ(out.frames(), 4 * kRate);

    // Stretched to twice its length, the loop plays every element twice.
    expectPhrase(out.channels[0], 2 * kLap, 2 * kLap, input[0], [](std::size_t k) { return k / 2; });
}

TEST_F(InstrumentTest, StereoInputReachesBothLoopChannels) {
    std::vector<float> left = noise(kPhrase, 24);
    std::vector<float> right = noise(kPhrase, 25);
    left.resize(2 * kLap, 0.0f);
    right.resize(2 * kLap, 0.0f);
    // The loop at construction holds 176400 elements: two seconds of two interleaved channels.
    const std::vector<MidiMessage> track = {{0, {0xB0, 64, 127}}, {2 * kSecond, {0xB0, 64, 0}}};

    const Audio out = render({left, right}, track, "3");

    ASSERT_EQ(out.frames(), 3 * kRate);
    EXPECT_EQ(std::vector<float>(out.channels[1].begin(), out.channels[1].begin() + 2 * kLap),
              std::vector<float>(2 * kLap, 0.0f));
    expectPhrase(out.channels[0], 2 * kLap, kLap, left, [](std::size_t k) { return k; });
    expectPhrase(out.channels[1], 2 * kLap, kLap, right, [](std::size_t k) { return k; });
}

TEST_F(InstrumentTest, ParametersByNameShapeTheSound) {
    const Channels input = phraseInput(26);

    // Only the dry input, at half level: the loop is recorded but not heard.
    const Audio out = render(input, recordOneLap(), "2", {"--param", "Dry Mix=0.5", "--param", "Loop Mix=0"});

    ASSERT_EQ(out.frames(), 2 * kRate);
    for (std::size_t k = 0; k < kLap; ++k) {
        ASSERT_EQ(out.channels[0][k], 0.5f * input[0][k]) << "frame " << k;
        ASSERT_EQ(out.channels[0][kLap + k], 0.0f) << "frame " << kLap + k;
    }
}

TEST_F(InstrumentTest, InfoDescribesTheInstrument) {
    const ToolRun info = run({"--info"});

    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("name        VornelioVSTi\n"));
    EXPECT_THAT(info.out, HasSubstr("vendor      Vornelio\n"));
    EXPECT_THAT(info.out, HasSubstr("kind        instrument, 1 input, 2 outputs\n"));
    // Each parameter's value in 0..1 beside the text the instrument shows for it.
    EXPECT_THAT(info.out, HasSubstr("parameters  3 (value 0..1, then as shown)\n"));
    EXPECT_THAT(info.out, HasSubstr("  0  Feedback  0.9500  0.949999 %\n"));
    EXPECT_THAT(info.out, HasSubstr("  2  Dry Mix   0.0000  0.000000 %\n"));
    // 32 programs of one name make one line.
    EXPECT_THAT(info.out, HasSubstr("programs    32\n  0-31  Basic\n"));
}

// --json gives --info's facts as one object, a module of the chain each.
TEST_F(InstrumentTest, InfoAsJsonHoldsTheSameFacts) {
    const ToolRun info =
        run({"--info", "--json", "--plugin", VORNELIO_PLUGIN, "--plugin", RENDER_PASS_THROUGH});

    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(pythonReadsJson(info.out));
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 1) << "one object on one line";
    const std::map<std::string, std::string> leaves = jsonLeaves(info.out);
    const std::map<std::string, std::string> expected = {
        {"modules.0.path", VORNELIO_PLUGIN},
        {"modules.0.name", "VornelioVSTi"},
        {"modules.0.vendor", "Vornelio"},
        {"modules.0.kind", "instrument"},
        {"modules.0.inputs", "1"},
        {"modules.0.outputs", "2"},
        {"modules.0.parameters.0.name", "Feedback"},
        {"modules.0.parameters.0.value", "0.9500"},
        {"modules.0.parameters.0.text", "0.949999"},
        {"modules.0.parameters.0.unit", "%"},
        {"modules.0.parameters.2.name", "Dry Mix"},
        {"modules.0.programs", "32"},
        {"modules.0.programNames.0.first", "0"},
        {"modules.0.programNames.0.last", "31"},
        {"modules.0.programNames.0.name", "Basic"},
        {"modules.1.path", RENDER_PASS_THROUGH},
        {"modules.1.name", "RenderTestPlugin"},
        {"modules.1.kind", "effect"},
    };
    for (const auto& [path, value] : expected) {
        ASSERT_EQ(leaves.count(path), 1u) << path << " in " << info.out;
        EXPECT_EQ(leaves.at(path), value) << path;
    }
    EXPECT_EQ(leaves.count("modules.0.parameters.3.name"), 0u) << "three parameters";
    EXPECT_EQ(leaves.count("modules.0.programNames.1.name"), 0u) << "one run of names";
}

// Whether output frames from..from+2*period repeat with `period`.
bool repeats(const std::vector<float>& samples, std::size_t from, std::size_t period) {
    for (std::size_t k = 0; k < period; ++k) {
        if (samples[from + k] != samples[from + period + k]) {
            return false;
        }
    }
    return true;
}

TEST_F(InstrumentTest, BlockSizeDoesNotChangeWhatIsHeard) {
    // Events at frames that no block size below lines up with: the pedal, reverse, the octave and a new
    // loop while recording, about 23 frames to a pulse.
    const std::vector<MidiMessage> track = {
        {0, {0xB0, 127, 1}},      {31, {0xB0, 64, 127}},   {1'901, {0xB0, 64, 0}},
        {2'501, {0x90, 48, 90}},  {2'999, {0x80, 48, 0}},  {3'203, {0x90, 55, 90}},
        {3'700, {0xB0, 64, 127}}, {4'003, {0xB0, 127, 2}}, {4'877, {0xB0, 64, 0}}};
    const Channels input = {noise(3 * kRate, 27)};
    writeAudio(file("in.wav"), input, kRate);
    writeMidi(file("perf.mid"), {track}, 960);
    const auto renderWith = [&](const std::string& blockSize, bool split) {
        std::vector<std::string> arguments = {"in.wav", "--midi", "perf.mid", "-o",     "out.wav", "-f",
                                              "float",  "-b",     blockSize,  "--tail", "1"};
        if (!split) {
            arguments.push_back("--no-split");
        }
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return readAudio(file("out.wav")).channels;
    };

    const Channels reference = renderWith("1", true);
    ASSERT_EQ(reference.size(), 2u);
    ASSERT_EQ(reference[0].size(), 4 * kLap);
    EXPECT_EQ(renderWith("64", true), reference);
    EXPECT_EQ(renderWith("512", true), reference);
    EXPECT_EQ(renderWith("4096", true), reference);
    // Whole blocks put each event at the start of its block, as the plug-in ignores deltaFrames.
    EXPECT_NE(renderWith("512", false), reference);
    EXPECT_EQ(renderWith("1", false), reference);
}

struct LapsCase {
    std::string what;
    Channels input;
    std::vector<MidiMessage> track;
    std::size_t end;  // where the performance ends, in frames
    std::size_t lap;  // the frames of one lap at the end
};

TEST_F(InstrumentTest, LapsPlayOnTheLoopAsItStandsAtTheEnd) {
    const std::vector<LapsCase> cases = {
        // One second recorded, then mirrored: a lap of two seconds that is no repetition of one.
        {"mono, mirrored",
         phraseInput(51),
         {{0, {0xB0, 127, 1}},
          {0, {0xB0, 64, 127}},
          {kSecond, {0xB0, 64, 0}},
          {3 * kSecond / 2, {0x90, 87, 99}}},
         kLap + kLap / 2 + 1,
         2 * kLap},
        // Controller 127 before the first block sees one channel: 44100 elements, half a second of stereo.
        {"stereo, new loop before any audio",
         {noise(kLap, 52), noise(kLap, 53)},
         {{0, {0xB0, 127, 1}}, {0, {0xB0, 64, 127}}, {kSecond / 4, {0xB0, 64, 0}}},
         kLap,
         kLap / 2},
        // Once stereo has played, the same controller gives a second of stereo.
        {"stereo, new loop after the first block",
         {noise(kLap, 54), noise(kLap, 55)},
         {{96, {0xB0, 127, 1}}, {96, {0xB0, 64, 127}}, {kSecond / 2, {0xB0, 64, 0}}},
         kLap,
         kLap},
        // The default loop of 176400 elements, stretched an octave down to 352800 and folded back.
        {"default loop, stretched and folded",
         phraseInput(56),
         {{0, {0xB0, 64, 127}},
          {kSecond / 2, {0xB0, 64, 0}},
          {kSecond, {0x90, 55, 99}},
          {kSecond, {0x90, 82, 99}}},
         kLap + 1,
         4 * kLap},
    };
    for (const LapsCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeAudio(file("in.wav"), c.input, kRate);
        writeMidi(file("perf.mid"), {c.track}, 960);
        const ToolRun result =
            run({"in.wav", "--midi", "perf.mid", "-o", "out.wav", "-f", "float", "--laps", "3"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const Audio out = readAudio(file("out.wav"));
        ASSERT_EQ(static_cast<std::size_t>(out.frames()), c.end + 3 * c.lap) << result.out;
        for (const auto& channel : out.channels) {
            EXPECT_TRUE(repeats(channel, c.end + c.lap, c.lap)) << "the last laps repeat";
            EXPECT_FALSE(repeats(channel, c.end + c.lap, c.lap / 2)) << "the lap is no shorter";
        }
    }
}

// The stretch stops at 2^24 elements: six stretches (each undone for the next by a clear, which leaves
// the length) take the 4-second loop to 256 seconds, and the instrument refuses the seventh. A phrase
// recorded after them comes back one lap later, at the very end of a render of one lap.
TEST_F(InstrumentTest, LapsFollowTheLoopWhereTheStretchStops) {
    std::vector<MidiMessage> track;
    for (int pair = 0; pair < 7; ++pair) {
        track.push_back({pair * kSecond / 10, {0x90, 55, 99}});
        track.push_back({pair * kSecond / 10 + kSecond / 20, {0x90, 36, 99}});
    }
    const std::size_t recordFrom = 30'870;  // 0.7 s
    const std::size_t recordTo = 41'895;    // 0.95 s
    track.push_back({7 * kSecond / 10, {0xB0, 64, 127}});
    track.push_back({19 * kSecond / 20, {0xB0, 64, 0}});
    std::vector<float> input(kRate, 0.0f);
    const std::vector<float> phrase = noise(recordTo - recordFrom, 57);
    std::copy(phrase.begin(), phrase.end(), input.begin() + recordFrom);
    writeAudio(file("in.wav"), {input}, kRate);
    writeMidi(file("perf.mid"), {track}, 960);

    const ToolRun result =
        run({"in.wav", "--midi", "perf.mid", "-o", "out.wav", "-f", "float", "--laps", "1"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::size_t lap = 256 * kLap;  // 2^23.4 elements: one stretch more would pass 2^24
    const Audio out = readAudio(file("out.wav"));
    // The performance ends with the input, at one second.
    ASSERT_EQ(static_cast<std::size_t>(out.frames()), kLap + lap) << result.out;
    for (std::size_t k = recordFrom + kAfterRamp; k < recordTo; ++k) {
        ASSERT_NEAR(out.channels[0][lap + k], kRecordGain * input[k], 1.0e-6f) << "output frame " << lap + k;
    }
}

double rms(const std::vector<float>& samples, double fromSeconds, double toSeconds) {
    double sum = 0.0;
    const auto first = static_cast<std::size_t>(fromSeconds * kRate);
    const auto last = static_cast<std::size_t>(toSeconds * kRate);
    for (std::size_t i = first; i < last; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(last - first));
}

TEST_F(InstrumentTest, DemoRecordsItsPhraseAndPlaysItBack) {
    const ToolRun demo = run({"--demo", "show"});

    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_THAT(demo.out, HasSubstr("module   VornelioVSTi"));
    const Audio out = readAudio(file("show/demo.wav"));
    ASSERT_EQ(out.sampleRate, kRate);
    EXPECT_LT(out.frames(), 60 * kRate);
    // The input plays no more after two seconds; what is heard then is the loop.
    EXPECT_GT(rms(out.channels[0], 2.0, 4.0), 0.02) << "the phrase comes back";
    EXPECT_GT(rms(out.channels[0], 4.0, 6.0), 0.02) << "and backwards";
    EXPECT_GT(rms(out.channels[0], 36.0, 40.0), 0.02) << "and is still there at the end";
    EXPECT_TRUE(std::filesystem::is_regular_file(file("show/demo.png")));
}

}  // namespace
}  // namespace rendertest
