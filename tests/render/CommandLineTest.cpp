// The command line as users of command-line hosts and of sox expect it: the usage when called bare,
// documented exit codes, signals that leave nothing behind, and the options that take several values.
#include <csignal>
#include <thread>

#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Runs the render tool as a user would and judges it by its exit code, its two streams and the
// files it leaves. Each test starts with a short mono phrase and a MIDI file of one note, and most
// runs go through render(), which adds the pass-through plug-in. Because the phrase is kept in
// memory and the plug-in's effect is known, a rendered file can be compared sample by sample. The
// signal test drives a ToolProcess instead, since it has to act while the tool is still running.
class CommandLineTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        writeAudio(file("in.wav"), {phrase_}, 44'100);
        writeMidi(file("perf.mid"), {{{0, {0x90, 64, 32}}}}, 96);
    }

    // The plug-in goes at the end, so an option under test that lacks its value, such as a last
    // --tail, is followed by another option and not by the end of the line. Calls that must stay
    // bare use run() directly.
    ToolRun render(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--plugin", RENDER_PASS_THROUGH});
        return run(arguments);
    }

    const std::vector<float> phrase_ = noise(4'410, 41);
};

TEST_F(CommandLineTest, BareCallPrintsTheUsageAndWritesNothing) {
    // Not render(), which would add arguments and so hide the bare call.
    const ToolRun bare = run({});

    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_THAT(bare.err, HasSubstr("Usage: "));
    EXPECT_THAT(bare.err, HasSubstr("--help"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.wav", "perf.mid"}));
}

// A wrong command line (exit code 2) says so in one line on stderr that points to --help; a failed
// render does not.
TEST_F(CommandLineTest, ExitCodesTellTheCommandLineFromTheRender) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    // Code 2 is for what the arguments alone show to be wrong, such as a bad number or a file
    // ending; code 1 is for what fails on the files and modules they name.
    const std::vector<Case> cases = {
        {{"in.wav", "-o", "out.wav"}, 0},
        {{"in.wav", "--loudness", "11"}, 2},
        {{"in.wav", "-b", "0"}, 2},
        {{"in.wav", "--tail"}, 2},
        {{"in.wav", "--tail", "soon"}, 2},
        {{"in.wav", "--no-split=maybe"}, 2},
        {{"--rate", "44100.7"}, 2},
        {{"in.wav", "--plot", "y.jpg"}, 2},
        {{"in.wav", "-o", "out.mp4"}, 2},
        {{"in.wav", "--laps", "2", "--tail", "1"}, 2},
        {{"nope.wav"}, 1},
        {{"in.wav", "--midi", "nope.mid"}, 1},
        {{"in.wav", "--plugin", "nope.so"}, 1},
        {{"in.wav", "-o", "in.wav"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ToolRun result = render(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 2) {
            // The pattern has to match the whole text, and [^\n] keeps the message to a single
            // line.
            EXPECT_THAT(result.err, MatchesRegex("vornelio-render: error: [^\n]+; see --help\n"));
        } else if (c.exitCode == 1) {
            EXPECT_THAT(result.err, ::testing::Not(HasSubstr("--help")));
        }
    }
}

TEST_F(CommandLineTest, RatesAreWholeNumbers) {
    const ToolRun fraction = render({"--rate", "44100.7", "--tail", "0.1"});
    EXPECT_EQ(fraction.exitCode, 2);
    EXPECT_THAT(fraction.err, HasSubstr("--rate: 44100.7 is not a whole number of Hz"));

    // The same call with a whole rate must succeed, which shows that the fraction was the reason
    // for the refusal above.
    ASSERT_EQ(render({"--rate", "22050", "--tail", "0.1", "-o", "out.wav"}).exitCode, 0);
    EXPECT_EQ(readAudio(file("out.wav")).sampleRate, 22'050);
}

// Every time option takes seconds or m:ss(.fff) (h:mm:ss from an hour on); at 1000 Hz a frame is a
// millisecond, so the length written shows the time understood.
TEST_F(CommandLineTest, TimesAreSecondsOrMinutesAndSeconds) {
    struct Accepted {
        const char* option;
        const char* time;
        std::int64_t frames;
    };
    // Without an input the tail alone sets the length: 1:30.25 is 90.25 s, so 90250 frames. Some
    // entries sit on a limit: 60:00 is the longest tail, and 0:00.001 is the shortest length, one
    // frame.
    const std::vector<Accepted> accepted = {
        {"--tail", "2.5", 2'500},       {"--tail", "0", 0},
        {"--tail", "0:02", 2'000},      {"--tail", "1:30", 90'000},
        {"--tail", "1:30.25", 90'250},  {"--tail", "01:02.125", 62'125},
        {"--tail", "0:00:02.5", 2'500}, {"--tail", "60:00", 3'600'000},
        {"--length", "1:30", 90'000},   {"--length", "0:00.001", 1},
        {"-l", "0:01:00", 60'000},      {"-t", "0:59.999", 59'999},
    };
    for (const Accepted& c : accepted) {
        SCOPED_TRACE(std::string(c.option) + " " + c.time);
        const ToolRun result =
            render({"--rate", "1000", c.option, c.time, "-o", "out.au", "-f", "pcm16", "--json"});
        // Stops here on failure, since there would be no JSON report to read the frame count from.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(jsonLeaves(result.out).at("output.frames"), std::to_string(c.frames));
    }

    struct Refused {
        const char* option;
        const char* time;
        const char* message;
    };
    // The first entries are refused for their form, the last four for their range. Minutes may
    // pass 59 only when they come first: 60:00 is accepted above, but 1:60:00 is not. Fields after
    // a colon need two digits, so 1:5 and 1:2:30 fail. A length of 0:00 is refused although a tail
    // of 0 is fine, and 10:00:01 is 36001 s, one second too long.
    const std::vector<Refused> refused = {
        {"--tail", "1:5", "--tail: 1:5 is not a time: give seconds (90, 1.5) or m:ss (1:30, 1:30.250)"},
        {"--tail", "1:5.5", "is not a time"},
        {"--tail", "1:60", "is not a time"},
        {"--tail", ":30", "is not a time"},
        {"--tail", "1:", "is not a time"},
        {"--tail", "1:30:", "is not a time"},
        {"--tail", "1:30.", "is not a time"},
        {"--tail", "1.5:30", "is not a time"},
        {"--tail", "-1:30", "is not a time"},
        {"--tail", "1:2:30", "is not a time"},
        {"--tail", "1:60:00", "is not a time"},
        {"--tail", "1:1:1:1", "is not a time"},
        {"--tail", "soon", "is not a time"},
        {"--tail", "inf", "is not a time"},
        {"--length", "1:3x", "--length: 1:3x is not a time"},
        {"--tail", "60:00.5", "--tail: must lie between 0 and 3600 seconds, not 60:00.5"},
        {"--tail", "-1", "--tail: must lie between 0 and 3600 seconds, not -1"},
        {"--length", "0:00", "--length: must lie between 0.001 and 36000 seconds, not 0:00"},
        {"--length", "10:00:01", "--length: must lie between 0.001 and 36000 seconds, not 10:00:01"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(std::string(c.option) + " " + c.time);
        // The name differs from the accepted cases' out.au, so a file found under it can only come
        // from a refused call.
        const ToolRun result = render({"--rate", "1000", c.option, c.time, "-o", "refused.wav"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_FALSE(std::filesystem::exists(file("refused.wav")));
    }
}

TEST_F(CommandLineTest, SignalsEndTheRenderAndRemoveItsPartialFile) {
    // The expected code is 128 plus the signal's number: 1 for SIGHUP, 2 for SIGINT and 15 for
    // SIGTERM.
    for (const auto& [signal, exitCode] :
         {std::pair{SIGHUP, 129}, std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        // A millisecond a block makes this render last about five seconds.
        ToolProcess tool({"--plugin", RENDER_SLOW, "--tail", "60", "-o", "out.wav"}, folder());
        bool started = false;
        // Waits until the partial file shows up, because a signal sent earlier would find nothing
        // to remove. 2000 waits of 5 ms give a slow machine at least 10 seconds.
        for (int wait = 0; wait < 2'000 && !started; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::vector<std::string> names = listing();
            started = std::any_of(names.begin(), names.end(), [](const std::string& name) {
                return name.starts_with(".out.wav.partial");
            });
        }
        ASSERT_TRUE(started) << "the render began writing";
        tool.signal(signal);
        const ToolRun result = tool.finish();
        EXPECT_EQ(result.exitCode, exitCode) << result.err;
        EXPECT_EQ(result.out, "");
        // The next signal relies on this too: a partial file left behind would make its wait end
        // at once, before its own render has begun writing.
        EXPECT_EQ(listing(), (std::vector<std::string>{"in.wav", "perf.mid"}))
            << "no output, no partial file";
    }
}

TEST_F(CommandLineTest, OptionsThatTakeSeveralValuesStopAtTheInput) {
    // Two parameters after one --param, then the input: the gain halves the phrase, and the event's
    // mark (key 64 of 128) comes in at a quarter.
    const ToolRun result = render({"--param", "Out Gain=0.5", "Mark Level=0.25", "in.wav", "--midi",
                                   "perf.mid", "--tail", "0", "-o", "out.wav", "-f", "float"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio out = readAudio(file("out.wav"));
    // Tail 0 makes the output as long as the input. The check must hold before samples are
    // indexed.
    ASSERT_EQ(out.frames(), 4'410);
    // The mark adds 0.25 * 64 / 128 = 0.125 to the first sample. Exact comparison works because
    // the output is float and the factors are powers of two.
    EXPECT_EQ(out.channels[0][0], 0.5f * phrase_[0] + 0.25f * 0.5f);
    // The mark lasts a single sample, so from here on only the gain shows.
    EXPECT_EQ(out.channels[0][1], 0.5f * phrase_[1]);
}

TEST_F(CommandLineTest, MistakesAreExplainedInTheirOwnTerms) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // These messages are checked for what they tell the user: the allowed range, or the ending the
    // name should have.
    const std::vector<Case> cases = {
        {{"in.wav", "--program", "-1"}, "program -1 is out of range: the module has 4 programs, 0 to 3"},
        {{"in.wav", "--plot", "y.jpg"},
         "--plot y.jpg: the picture is a PNG file; give it a name that ends in .png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ToolRun result = render(c.arguments);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_THAT(result.err, ::testing::Not(HasSubstr("1000000")));
    }
}

TEST_F(CommandLineTest, DemoFolderMayFollowOtherOptions) {
    // --demo is followed directly by another option, so the folder name stands apart from it. The
    // tool must still take "show" as the folder and not as an input file.
    const ToolRun demo = render({"--demo", "-b", "64", "show"});

    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(file("show/demo.wav")));
    // Shows that -b kept its own value and was not swallowed as the demo's folder.
    EXPECT_THAT(demo.out, HasSubstr("of 64 frames"));
}

TEST_F(CommandLineTest, VersionQuietAndJson) {
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_THAT(version.out, MatchesRegex("vornelio-render [0-9]+\\.[0-9]+\\.[0-9]+\n"));

    const ToolRun quiet = render({"in.wav", "-o", "quiet.wav", "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    // With no --tail the render runs 4 seconds past the input: 4410 + 176400 = 180810 frames.
    EXPECT_EQ(readAudio(file("quiet.wav")).frames(), 4'410 + 4 * 44'100);

    const ToolRun json = render({"in.wav", "--midi", "perf.mid", "--tail", "0", "-o", "out.wav", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // Nested keys are joined with dots and array entries appear by index, as in
    // "levels.0.channel". Values are compared as text, and at() throws on a missing key, which
    // fails the test.
    const std::map<std::string, std::string> leaves = jsonLeaves(json.out);
    EXPECT_EQ(leaves.at("output.path"), "out.wav");
    EXPECT_EQ(leaves.at("output.frames"), "4410");
    EXPECT_EQ(leaves.at("output.sampleRate"), "44100");
    // The input is mono, but the plug-in's output is stereo.
    EXPECT_EQ(leaves.at("output.channels"), "2");
    EXPECT_EQ(leaves.at("input.path"), "in.wav");
    EXPECT_EQ(leaves.at("plugins.0.name"), "RenderTestPlugin");
    // perf.mid holds a single note-on, so one event is delivered.
    EXPECT_EQ(leaves.at("events.delivered"), "1");
    EXPECT_EQ(leaves.at("levels.0.channel"), "left");
    EXPECT_EQ(leaves.at("levels.1.clipped"), "0");
    // Without --plot the key is still present, with null as its value.
    EXPECT_EQ(leaves.at("plot"), "null");
    EXPECT_EQ(json.out.back(), '\n');
    // Together with the check above, this puts the only newline at the very end.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << "one object on one line";
    EXPECT_TRUE(pythonReadsJson(json.out));
}

}  // namespace
}  // namespace rendertest
