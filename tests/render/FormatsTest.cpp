// The render tool hosts the instrument in each of its formats: the CLAP and LV2 plug-ins, named every
// way the tool takes them, render the samples the VST 2 module renders wherever the formats agree
// (44.1 kHz, loop lengths in seconds, no pedal value of exactly 64), --laps follows their loops, and
// chains mix the formats. Test plug-ins of our own in CLAP and LV2 show what the host tells of tempo
// and meter, and stand for the plug-ins that are not ours.
#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;

constexpr int kRate = 44'100;
constexpr int kSecond = 1920;  // pulses at 960 a quarter note and 120 beats per minute
constexpr char kClapMono[] = "org.vornelio.VornelioVSTi";
constexpr char kClapStereo[] = "org.vornelio.VornelioVSTi.stereo";
constexpr char kLv2Mono[] = "https://vornelio.example/plugins/VornelioVSTi/mono";
constexpr char kLv2Stereo[] = "https://vornelio.example/plugins/VornelioVSTi/stereo";
constexpr char kLv2Fixture[] = "urn:vornelio:test:transport";

// A performance off the block grid that uses every key that moves the loop: a 2-second loop recorded
// under the pedal, reversed, repeated, stretched, marked and jumped to, mirrored and folded. It starts
// after the first frame: the VST 2 module learns that it plays stereo from its first block of audio,
// where the other formats know it from the start.
std::vector<MidiMessage> performance() {
    return {{1, {0xB0, 127, 2}},
            {101, {0xB0, 64, 127}},
            {3 * kSecond + 7, {0xB0, 64, 0}},
            {4 * kSecond + 33, {0x90, 48, 100}},
            {4 * kSecond + 500, {0x90, 75, 90}},
            {5 * kSecond + 3, {0x90, 84, 100}},
            {5 * kSecond + 900, {0xB0, 64, 100}},
            {6 * kSecond + 11, {0xB0, 64, 20}},
            {7 * kSecond + 1, {0x90, 55, 100}},
            {8 * kSecond + 77, {0x90, 72, 100}},
            {9 * kSecond + 5, {0x90, 55, 64}},
            {10 * kSecond, {0x90, 87, 100}},
            {11 * kSecond + 9, {0x90, 82, 100}},
            {12 * kSecond + 1, {0x90, 91, 100}}};
}

class FormatsTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Only the build's bundles and our folders: the machine's own plug-ins play no part.
        environment_ = {{"HOME", folder().string()},
                        {"LV2_PATH", std::string(VORNELIO_LV2_PATH) + ":" + RENDER_LV2_FIXTURE_PATH},
                        {"CLAP_PATH", std::filesystem::path(VORNELIO_CLAP).parent_path().string()},
                        {"VST_PATH", file("nowhere").string()}};
    }

    ToolRun tool(std::vector<std::string> arguments) const {
        return runTool(arguments, folder(), environment_);
    }

    // Renders the performance through `plugin` (more arguments may follow) and returns the output.
    Audio render(const std::vector<std::string>& plugin, const std::string& output, int channels = 1) {
        std::vector<std::string> arguments = {"in.wav", "-m", "perf.mid", "-o", output, "--tail", "3"};
        arguments.insert(arguments.end(), plugin.begin(), plugin.end());
        if (!std::filesystem::exists(file("in.wav"))) {
            Channels input;
            for (int c = 0; c < channels; ++c) {
                input.push_back(
                    noise(static_cast<std::size_t>(4 * kRate), 40 + static_cast<std::uint32_t>(c)));
            }
            writeAudio(file("in.wav"), input, kRate);
            writeMidi(file("perf.mid"), {performance()}, 960);
        }
        last_ = tool(arguments);
        EXPECT_EQ(last_.exitCode, 0) << last_.err;
        return readAudio(file(output));
    }

    Environment environment_;
    ToolRun last_;
};

void expectSameSamples(const Audio& expected, const Audio& actual, const std::string& what) {
    ASSERT_EQ(actual.channels.size(), expected.channels.size()) << what;
    for (std::size_t c = 0; c < expected.channels.size(); ++c) {
        ASSERT_EQ(actual.channels[c].size(), expected.channels[c].size()) << what;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < expected.channels[c].size(); ++i) {
            differ += actual.channels[c][i] != expected.channels[c][i] ? 1 : 0;
        }
        EXPECT_EQ(differ, 0u) << what << ", channel " << c;
    }
}

struct FormatCase {
    const char* name;
    int channels;
    std::vector<std::string> plugin;  // the words that name the plug-in
};

class SameSamples : public FormatsTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SameSamples, AsTheVstModule) {
    const FormatCase& c = GetParam();
    const Audio vst2 = render({"-p", VORNELIO_PLUGIN}, "vst2.wav", c.channels);
    ASSERT_GT(vst2.frames(), 15 * kRate);
    float peak = 0.0f;
    for (const float x : vst2.channels[1]) {
        peak = std::max(peak, std::fabs(x));
    }
    ASSERT_GT(peak, 0.1f) << "the performance records and plays the loop";

    const Audio other = render(c.plugin, "other.wav");
    expectSameSamples(vst2, other, c.name);
    // Events reach the other formats at their frames within the block: its size changes nothing.
    std::vector<std::string> smallBlocks = c.plugin;
    smallBlocks.insert(smallBlocks.end(), {"-b", "97"});
    expectSameSamples(vst2, render(smallBlocks, "small-blocks.wav"),
                      std::string(c.name) + ", 97-frame blocks");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SameSamples,
    ::testing::Values(FormatCase{"clap_file", 1, {"-p", VORNELIO_CLAP}},
                      FormatCase{"clap_id_on_the_clap_path", 1, {"-p", kClapMono}},
                      FormatCase{
                          "clap_stereo_by_plugin_id", 2, {"-p", VORNELIO_CLAP, "--plugin-id", kClapStereo}},
                      FormatCase{"lv2_uri", 1, {"-p", kLv2Mono}},
                      FormatCase{"lv2_bundle", 1, {"-p", VORNELIO_LV2_BUNDLE}},
                      FormatCase{"lv2_stereo_uri", 2, {"-p", kLv2Stereo}},
                      // A pass-through after the instrument changes nothing.
                      FormatCase{"clap_then_lv2", 1, {"-p", kClapMono, "-p", RENDER_CLAP_FIXTURE}}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(FormatsTest, LapsFollowTheLoopInEveryFormat) {
    writeAudio(file("in.wav"), {noise(static_cast<std::size_t>(4 * kRate), 40)}, kRate);
    writeMidi(file("perf.mid"), {performance()}, 960);
    const auto laps = [&](const char* plugin, const std::string& output) {
        const ToolRun run = tool({"in.wav", "-m", "perf.mid", "-o", output, "-p", plugin, "--laps", "2"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return readAudio(file(output));
    };
    const Audio vst2 = laps(VORNELIO_PLUGIN, "vst2.wav");
    // Two laps of the loop as the performance leaves it, after the last event.
    EXPECT_GT(vst2.frames(), 12 * kRate);
    expectSameSamples(vst2, laps(VORNELIO_CLAP, "clap.wav"), "CLAP");
    expectSameSamples(vst2, laps(kLv2Mono, "lv2.wav"), "LV2");
}

TEST_F(FormatsTest, LapsAreRefusedForPluginsThatAreNotOurs) {
    writeMidi(file("perf.mid"), {performance()}, 960);
    for (const std::vector<std::string>& plugin :
         {std::vector<std::string>{"-p", RENDER_CLAP_FIXTURE}, std::vector<std::string>{"-p", kLv2Fixture}}) {
        std::vector<std::string> arguments = {"-m", "perf.mid", "--laps", "1", "-o", "out.wav"};
        arguments.insert(arguments.end(), plugin.begin(), plugin.end());
        const ToolRun run = tool(arguments);
        EXPECT_EQ(run.exitCode, 1) << plugin[1];
        EXPECT_THAT(run.err, HasSubstr("--laps follows the loop of VornelioVSTi (in any format)"));
        EXPECT_THAT(run.err, HasSubstr("give --tail or --length"));
        EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
    }
}

// --laps in musical time, at 48 kHz in stereo: the CLAP and LV2 plug-ins count frames at the rate, bars of
// the tempo map at the event, the control channel and a free take from the pedal's press to its release;
// the VST 2 module keeps its 44100 elements a second, counted in elements.
struct MusicalLapsCase {
    const char* what;
    std::vector<MidiMessage> track;  // at 960 pulses a quarter note; 120 beats a minute unless it says
    std::vector<std::string> parameters;
    std::int64_t lap;       // the frames of one lap
    bool recorded = false;  // the loop holds the input, so its laps repeat and nothing shorter does
    bool vst2Only = false;
};

bool repeats(const std::vector<float>& samples, std::int64_t from, std::int64_t period) {
    for (std::int64_t k = 0; k < period; ++k) {
        if (samples[static_cast<std::size_t>(from + k)] !=
            samples[static_cast<std::size_t>(from + period + k)]) {
            return false;
        }
    }
    return true;
}

TEST_F(FormatsTest, LapsFollowMusicalTimeInClapAndLv2) {
    constexpr int kRate48 = 48'000;
    constexpr int kPulsesPerSecond = 1920;
    const Bytes tempo140{0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B};         // 428571 µs a quarter note
    const Bytes meter7of8{0xFF, 0x58, 0x04, 0x07, 0x03, 0x18, 0x08};  // 7/8
    const std::vector<MusicalLapsCase> cases = {
        {"two seconds", {{kPulsesPerSecond, {0xB0, 127, 2}}}, {}, 2 * kRate48},
        // Mirror doubles up to the longest loop, 16 s, and no further.
        {"mirror up to 16 s",
         {{kPulsesPerSecond, {0xB0, 127, 8}}, {2000, {0x90, 87, 100}}, {2100, {0x90, 87, 100}}},
         {},
         16 * kRate48},
        // 120 beats a minute in 4/4 for a second, then 140 in 7/8: a bar of 1.5 s, 72000 frames.
        {"two bars of the tempo map at the event",
         {{kPulsesPerSecond, tempo140}, {kPulsesPerSecond, meter7of8}, {2400, {0xB0, 127, 2}}},
         {"Length in=1"},
         2 * 72'000},
        {"control channel 2 ignores channel 1",
         {{kPulsesPerSecond, {0xB1, 127, 2}}, {2400, {0xB0, 127, 8}}},
         {"Control channel=0.125"},
         2 * kRate48},
        // The take runs from the press at 1 s to the release at 3.5 s.
        {"a free take of 2.5 s",
         {{kPulsesPerSecond, {0xB0, 64, 127}}, {7 * kPulsesPerSecond / 2, {0xB0, 64, 0}}},
         {"Free length=1"},
         5 * kRate48 / 2,
         true},
        // The pedal is down from 64; in Bars the take is rounded to the nearest bar of 2 s.
        {"a free take in bars",
         {{kPulsesPerSecond, {0xB0, 64, 64}}, {7 * kPulsesPerSecond / 2, {0xB0, 64, 63}}},
         {"Free length=1", "Length in=1"},
         2 * kRate48,
         true},
        // The take ends at the longest loop, 16 s after the press, while the pedal is still down: the fold
        // after it halves the loop, and the release later changes nothing.
        {"a free take that reaches the longest loop",
         {{kPulsesPerSecond, {0xB0, 64, 127}},
          {18 * kPulsesPerSecond, {0x90, 82, 100}},
          {19 * kPulsesPerSecond, {0xB0, 64, 0}}},
         {"Free length=1"},
         8 * kRate48},
        // The module: 2 s are 176400 elements, 88200 frames of stereo.
        {"the VST 2 module", {{kPulsesPerSecond, {0xB0, 127, 2}}}, {}, 88'200, false, true},
    };
    Channels input;
    for (std::uint32_t c = 0; c < 2; ++c) {
        input.push_back(noise(static_cast<std::size_t>(4 * kRate48), 60 + c));
    }
    writeAudio(file("in.wav"), input, kRate48);
    for (const MusicalLapsCase& c : cases) {
        writeMidi(file("perf.mid"), {c.track}, 960);
        const std::vector<std::vector<std::string>> plugins =
            c.vst2Only ? std::vector<std::vector<std::string>>{{"-p", VORNELIO_PLUGIN}}
                       : std::vector<std::vector<std::string>>{
                             {"-p", VORNELIO_CLAP, "--plugin-id", kClapStereo}, {"-p", kLv2Stereo}};
        for (const std::vector<std::string>& plugin : plugins) {
            SCOPED_TRACE(std::string(c.what) + ", " + plugin[1]);
            const auto renderWith = [&](std::vector<std::string> length) {
                std::vector<std::string> arguments = {"in.wav", "-m", "perf.mid", "-o", "out.wav"};
                arguments.insert(arguments.end(), plugin.begin(), plugin.end());
                arguments.insert(arguments.end(), length.begin(), length.end());
                if (!c.parameters.empty()) {
                    arguments.push_back("--param");
                    arguments.insert(arguments.end(), c.parameters.begin(), c.parameters.end());
                }
                const ToolRun run = tool(arguments);
                EXPECT_EQ(run.exitCode, 0) << run.err;
                return readAudio(file("out.wav"));
            };
            const std::int64_t end = renderWith({"--tail", "0"}).frames();
            const Audio out = renderWith({"--laps", "2"});
            ASSERT_EQ(out.frames(), end + 2 * c.lap);
            if (c.recorded) {
                for (const std::vector<float>& channel : out.channels) {
                    EXPECT_TRUE(repeats(channel, end, c.lap)) << "the laps repeat";
                    EXPECT_FALSE(repeats(channel, end, c.lap - 1)) << "the lap is no shorter";
                }
            }
        }
    }
}

TEST_F(FormatsTest, LapsAreRefusedWhileAFreeLoopHasNoLength) {
    const std::vector<std::vector<MidiMessage>> tracks = {
        {{kSecond, {0xB0, 127, 2}}},                                   // no take at all
        {{kSecond, {0xB0, 64, 127}}, {2 * kSecond, {0x90, 87, 100}}},  // the pedal is still down
    };
    for (const std::vector<MidiMessage>& track : tracks) {
        writeMidi(file("perf.mid"), {track}, 960);
        const ToolRun run = tool(
            {"-m", "perf.mid", "-o", "out.wav", "-p", kLv2Mono, "--laps", "1", "--param", "Free length=1"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("--laps: the free loop"));
        EXPECT_THAT(run.err, HasSubstr("give --tail or --length"));
        EXPECT_FALSE(std::filesystem::exists(file("out.wav")));
    }
}

// 90 beats per minute in 6/8: CLAP counts the tempo in quarter notes, LV2 in beats of the meter's unit.
TEST_F(FormatsTest, TempoAndMeterOfTheMidiFileReachEveryFormatInAMixedChain) {
    writeMidi(file("perf.mid"),
              {{{0, {0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2B}},
                {0, {0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}},
                {0, {0xB0, 64, 127}}}},
              960);
    writeAudio(file("in.wav"), {noise(kRate / 2, 5)}, kRate);
    struct Chain {
        std::vector<std::string> plugins;
        float meter;
        float tempo;
    };
    const std::vector<Chain> chains = {
        {{"-p", RENDER_CLAP_FIXTURE, "--plugin-id", "org.vornelio.test.transport"}, 0.06f, 0.090f},
        {{"-p", kLv2Fixture}, 0.06f, 0.180f},
        // The instrument (VST 2), a pass-through (CLAP) and the LV2 plug-in that tells the tempo.
        {{"-p", VORNELIO_PLUGIN, "-p", RENDER_CLAP_FIXTURE, "-p", kLv2Fixture}, 0.06f, 0.180f},
    };
    for (const Chain& chain : chains) {
        std::vector<std::string> arguments = {"in.wav", "-m", "perf.mid", "-o", "out.wav", "--length", "0.5"};
        arguments.insert(arguments.end(), chain.plugins.begin(), chain.plugins.end());
        const ToolRun run = tool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = readAudio(file("out.wav"));
        ASSERT_EQ(out.channels.size(), 2u);
        EXPECT_NEAR(out.channels[0][100], chain.meter, 1e-6) << chain.plugins[1];
        EXPECT_NEAR(out.channels[1][100], chain.tempo, 1e-6) << chain.plugins[1];
        EXPECT_NEAR(out.channels[1].back(), chain.tempo, 1e-6) << chain.plugins[1];
    }
}

// A change of tempo or meter reaches CLAP and LV2 plug-ins on its frame, inside the block: 120 beats a
// minute in 4/4, then 60 in 3/4 from quarter 2 (1 s, frame 44100, in the middle of a block of 1000).
TEST_F(FormatsTest, ChangesOfTempoAndMeterArriveOnTheirFrame) {
    writeMidi(file("perf.mid"),
              {{{0, {0xB0, 64, 127}},
                {1920, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}},
                {1920, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}}}},
              960);
    for (const std::vector<std::string>& plugin :
         {std::vector<std::string>{"-p", RENDER_CLAP_FIXTURE, "--plugin-id", "org.vornelio.test.transport"},
          std::vector<std::string>{"-p", kLv2Fixture}}) {
        std::vector<std::string> arguments = {"-m",       "perf.mid", "-o", "out.wav",
                                              "--length", "1.5",      "-b", "1000"};
        arguments.insert(arguments.end(), plugin.begin(), plugin.end());
        const ToolRun run = tool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = readAudio(file("out.wav"));
        ASSERT_EQ(out.channels.size(), 2u);
        EXPECT_NEAR(out.channels[0][kRate - 1], 0.04, 1e-6) << plugin[1];
        EXPECT_NEAR(out.channels[1][kRate - 1], 0.120, 1e-6) << plugin[1];
        EXPECT_NEAR(out.channels[0][kRate], 0.03, 1e-6) << plugin[1];
        EXPECT_NEAR(out.channels[1][kRate], 0.060, 1e-6) << plugin[1];
        EXPECT_NEAR(out.channels[1].back(), 0.060, 1e-6) << plugin[1];
    }
}

TEST_F(FormatsTest, ListShowsAllThreeKinds) {
    const ToolRun list = tool({"--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("/VornelioVSTi.so: VornelioVSTi by Vornelio, instrument"));
    EXPECT_THAT(list.out,
                HasSubstr(std::string(VORNELIO_CLAP) + " " + kClapStereo + ": VornelioVSTi Stereo"));
    EXPECT_THAT(list.out, HasSubstr(std::string(kLv2Mono) + ": VornelioVSTi"));
    EXPECT_THAT(list.out, HasSubstr(std::string(kLv2Fixture) +
                                    ": Render Test Transport, effect, 1 input, 3 outputs, LV2 in " +
                                    RENDER_LV2_FIXTURE));

    const ToolRun json = tool({"--list", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(pythonReadsJson(json.out));
    const std::map<std::string, std::string> leaves = jsonLeaves(json.out);
    std::set<std::string> clapIds;
    std::set<std::string> lv2Uris;
    for (const auto& [path, value] : leaves) {
        if (path.rfind("clap.plugins.", 0) == 0 && path.size() > 3 && path.substr(path.size() - 3) == ".id") {
            clapIds.insert(value);
        }
        if (path.rfind("lv2.plugins.", 0) == 0 && path.substr(path.size() - 4) == ".uri") {
            lv2Uris.insert(value);
        }
    }
    EXPECT_EQ(clapIds, (std::set<std::string>{kClapMono, kClapStereo}));
    EXPECT_EQ(lv2Uris, (std::set<std::string>{kLv2Mono, kLv2Stereo, kLv2Fixture}));
    EXPECT_EQ(leaves.at("modules.0.format"), "VST 2");
    EXPECT_EQ(leaves.at("clap.plugins.0.format"), "CLAP");
    EXPECT_EQ(leaves.at("lv2.folders.1"), RENDER_LV2_FIXTURE_PATH);
}

TEST_F(FormatsTest, InfoAndSummaryNameTheFormat) {
    const ToolRun info = tool({"--info", "-p", VORNELIO_CLAP, "--plugin-id", kClapStereo});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_THAT(info.out, HasSubstr("format      CLAP\n"));
    EXPECT_THAT(info.out, HasSubstr("id          org.vornelio.VornelioVSTi.stereo, version "));
    EXPECT_THAT(info.out, HasSubstr(", 2 inputs, 2 outputs\n"));
    EXPECT_THAT(info.out, HasSubstr("Loop Mix"));

    const ToolRun json = tool({"--info", "--json", "-p", kLv2Mono});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const std::map<std::string, std::string> leaves = jsonLeaves(json.out);
    EXPECT_EQ(leaves.at("modules.0.format"), "LV2");
    EXPECT_EQ(leaves.at("modules.0.id"), kLv2Mono);
    EXPECT_EQ(leaves.at("modules.0.parameters.2.name"), "Dry Mix");

    const ToolRun wrong = tool({"--info", "-p", VORNELIO_CLAP, "--plugin-id", "org.example.none"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_THAT(wrong.err,
                HasSubstr("has no CLAP plug-in org.example.none; it has org.vornelio.VornelioVSTi, "
                          "org.vornelio.VornelioVSTi.stereo"));
    // What a plug-in of another format lacks is told: programs, and an input for the MIDI.
    writeMidi(file("perf.mid"), {performance()}, 960);
    const ToolRun program =
        tool({"-m", "perf.mid", "-p", RENDER_CLAP_FIXTURE, "--program", "1", "-o", "out.wav"});
    EXPECT_EQ(program.exitCode, 1);
    EXPECT_THAT(program.err,
                HasSubstr("Render Test Pass-Through (CLAP) has no programs; set its parameters"));
    const ToolRun noMidi = tool({"-m", "perf.mid", "-p", RENDER_CLAP_FIXTURE, "-o", "out.wav", "-q"});
    EXPECT_EQ(noMidi.exitCode, 0) << noMidi.err;
    EXPECT_THAT(noMidi.err,
                HasSubstr("Render Test Pass-Through takes no MIDI: the 14 events of the performance "
                          "reach no plug-in"));

    const ToolRun missing = tool({"--info", "-p", "org.example.none"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("no CLAP plug-in of that id in"));
}

}  // namespace
}  // namespace rendertest
