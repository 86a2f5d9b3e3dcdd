// The host's side of the interface, checked through the test plug-in, which passes audio through and
// marks every MIDI event at the frame where the host placed it.
#include <sndfile.h>

#include <fstream>

#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;

// Runs the render tool on small audio and MIDI files made on the spot, then compares the samples,
// the printed summary or the plot with values worked out by hand. Most of this goes through
// render(), which adds the pass-through plug-in and the output name to a test's arguments, runs
// the tool, keeps the run in last_ and reads the audio back. A later render() replaces last_, so
// the summary has to be checked before the next one. Tests that need another plug-in, or expect a
// warning or a failure, call run() themselves.
class HostTest : public RenderTest {
protected:
    // Renders with the pass-through plug-in and float output, and reads the result back.
    Audio render(std::vector<std::string> arguments, const std::string& output = "out.wav") {
        // The plug-in goes after the caller's arguments, so a --plugin the caller passes comes
        // earlier in the chain and the one added here runs last. The chain test relies on this to
        // get two plug-ins.
        arguments.insert(arguments.end(), {"--plugin", RENDER_PASS_THROUGH, "--output", output});
        const bool formatGiven =
            std::find(arguments.begin(), arguments.end(), "--format") != arguments.end() ||
            std::find(arguments.begin(), arguments.end(), "-f") != arguments.end();
        // Float keeps the samples as the plug-in made them, which lets the tests compare with ==
        // instead of a tolerance. A format given by the caller wins, and the test of the extension
        // is case-sensitive: "out.WAV" gets nothing added.
        if (!formatGiven && output.ends_with(".wav")) {
            arguments.insert(arguments.end(), {"--format", "float"});
        }
        last_ = run(arguments);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // can't stand in a function that returns Audio. After a failed run the code therefore
        // still goes on to read the output.
        EXPECT_EQ(last_.exitCode, 0) << last_.err;
        // A test that expects a warning can't use render(), since any text on standard error fails
        // here.
        EXPECT_EQ(last_.err, "") << "nothing on standard error when it is not a terminal";
        return readAudio(file(output));
    }

    // Set by render() and by tests that assign it; a plain call of run() leaves it as it was.
    ToolRun last_;
};

TEST_F(HostTest, MonoInputReachesBothOutputsUnchanged) {
    // 13230 frames are 25 full blocks of 512 (12800 frames) and a last one of 430, hence the 26
    // blocks in the summary.
    const std::vector<float> phrase = noise(13'230, 1);
    writeAudio(file("in.wav"), {phrase}, 44'100);

    const Audio out = render({"in.wav", "--tail", "0"});

    EXPECT_EQ(out.sampleRate, 44'100);
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0], phrase);
    EXPECT_EQ(out.channels[1], phrase);
    EXPECT_THAT(last_.out, HasSubstr("13230 frames at 44100 Hz"));
    EXPECT_THAT(last_.out, HasSubstr("blocks   26 of 512 frames"));
    EXPECT_EQ(listing(), (std::vector<std::string>{"in.wav", "out.wav"})) << "no temporary file is left";
}

TEST_F(HostTest, StereoInputIsConnectedAsTwoChannels) {
    // Two different seeds, so that swapped, mixed or doubled channels would show. With blocks of
    // 300 the 5000 frames also end in a partial block, 16 full ones and 200 frames.
    const std::vector<float> left = noise(5'000, 2);
    const std::vector<float> right = noise(5'000, 3);
    writeAudio(file("in.wav"), {left, right}, 48'000);

    const Audio out = render({"--input", "in.wav", "--tail", "0", "--block-size", "300"});

    EXPECT_EQ(out.sampleRate, 48'000);
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0], left);
    EXPECT_EQ(out.channels[1], right);
}

TEST_F(HostTest, PluginWithOneOutputFillsBothChannels) {
    const std::vector<float> phrase = noise(2'000, 4);
    writeAudio(file("in.wav"), {phrase}, 44'100);

    // Called through run(), as render() would put the pass-through plug-in behind this one and its
    // two outputs would hide what is tested.
    ASSERT_EQ(run({"in.wav", "--tail", "0", "--plugin", RENDER_MONO_OUTPUT, "-o", "out.wav", "-f", "float"})
                  .exitCode,
              0);

    const Audio out = readAudio(file("out.wav"));
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0], phrase);
    EXPECT_EQ(out.channels[1], phrase);
}

TEST_F(HostTest, PluginWithMoreOutputsWritesTheOnesNamed) {
    const std::vector<float> phrase = noise(1'000, 11);
    writeAudio(file("in.wav"), {phrase}, 44'100);
    // What the six-output plug-in gives on outputs 3 to 6, counted from 1: the input times the
    // number over 8, so 0.375 for output 3 and 0.75 for output 6. Outputs 1 and 2 carry the input
    // unscaled and are compared with the phrase itself.
    const auto scaled = [&](int output) {
        std::vector<float> expected(phrase.size());
        std::transform(phrase.begin(), phrase.end(), expected.begin(),
                       [&](float x) { return x * static_cast<float>(output) / 8.0f; });
        return expected;
    };
    const std::vector<std::string> six = {"in.wav", "--tail",  "0",  "--plugin", RENDER_SIX_OUTPUTS,
                                          "-o",     "out.wav", "-f", "float"};
    const auto renderWith = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), six.begin(), six.end());
        last_ = run(extra);
        EXPECT_EQ(last_.exitCode, 0) << last_.err;
        return readAudio(file("out.wav"));
    };

    // By default the first two, and the summary says how many there are.
    EXPECT_EQ(renderWith({}).channels, (Channels{phrase, phrase}));
    EXPECT_THAT(last_.out, HasSubstr("outputs  1, 2 of 6 written (--outputs all writes every one)\n"));
    EXPECT_THAT(last_.out, HasSubstr("\nleft     peak"));

    // The channels follow the order in which the outputs are named, not their numbers: output 6
    // comes first in the file. The level lines then go by output number in place of left and
    // right.
    EXPECT_EQ(renderWith({"--outputs", "6,3"}).channels, (Channels{scaled(6), scaled(3)}));
    EXPECT_THAT(last_.out, HasSubstr("stereo"));
    EXPECT_THAT(last_.out, HasSubstr("\nout 6    peak"));
    EXPECT_THAT(last_.out, HasSubstr("\nout 3    peak"));

    // With nothing left out, the summary line ends right after "written", without the hint about
    // --outputs all.
    EXPECT_EQ(renderWith({"--outputs", "all"}).channels,
              (Channels{phrase, phrase, scaled(3), scaled(4), scaled(5), scaled(6)}));
    EXPECT_THAT(last_.out, HasSubstr("6 channels"));
    EXPECT_THAT(last_.out, HasSubstr("outputs  1, 2, 3, 4, 5, 6 of 6 written\n"));

    // Output numbers start at 1, so 7 is the first one past the end of a plug-in with six.
    const ToolRun beyond = run({"in.wav", "--plugin", RENDER_SIX_OUTPUTS, "-o", "out.wav", "--outputs", "7"});
    EXPECT_EQ(beyond.exitCode, 1);
    EXPECT_THAT(beyond.err, HasSubstr("--outputs 7: RenderTestPlugin has 6 outputs, 1 to 6"));
}

TEST_F(HostTest, ChainRunsThePluginsInOrderAndOnlyTheFirstHearsTheMidi) {
    const std::vector<float> phrase = noise(2'000, 12);
    writeAudio(file("in.wav"), {phrase}, 44'100);
    // The note is at pulse 0, so it falls on frame 0 whatever the tempo or the rate.
    writeMidi(file("perf.mid"), {{{0, {0x90, 64, 32}}}}, 96);

    // The second plug-in halves what the first made, the event's mark included, and adds no mark.
    const Audio out = render(
        {"in.wav", "--midi", "perf.mid", "--tail", "0", "--plugin", RENDER_PASS_THROUGH, "--program", "2:2"});

    std::vector<float> left(phrase.size());
    std::transform(phrase.begin(), phrase.end(), left.begin(), [](float x) { return 0.5f * x; });
    std::vector<float> right = left;
    // Key 64 marks the left with 64/128 = 0.5 and velocity 32 the right with 32/128 = 0.25.
    // Program 2 of the second plug-in halves the sum, not the input alone; a second mark would
    // appear on top if that plug-in heard the note too.
    left[0] = 0.5f * (phrase[0] + 0.5f);
    right[0] = 0.5f * (phrase[0] + 0.25f);
    EXPECT_EQ(out.channels, (Channels{left, right}));
    EXPECT_THAT(last_.out, HasSubstr("module 2 RenderTestPlugin (" RENDER_PASS_THROUGH "), program 2\n"));
}

// At 48000 Hz, 960 pulses per quarter note and the default 120 beats per minute, one pulse is exactly
// 25 frames, so every event has an exact frame to land on.
constexpr int kPpqn = 960;
// Half a second a quarter note is 24000 frames, over 960 pulses. It holds only with --rate 48000
// and a file that sets no other tempo.
constexpr int kFramesPerPulse = 25;

// Pulses count from the start of the performance, not from the event before. The status byte goes
// into the MIDI file only; the expected mark depends on the two data bytes.
struct Placement {
    int pulses;
    unsigned char status, data1, data2;
};

// The output the test plug-in makes from silence: key/128 on the left and value/128 on the right at
// each event's frame.
Channels expectedMarks(const std::vector<Placement>& placements, std::int64_t frames) {
    // The number of frames must reach past the last event, since the marks below are written
    // without a bounds check.
    Channels marks(2, std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
    for (const Placement& p : placements) {
        const auto frame = static_cast<std::size_t>(p.pulses * kFramesPerPulse);
        // Added, not assigned, because events on one frame pile up: keys 60 and 61 at pulse 40
        // give 121/128 on the left. Sums of 128ths this small are exact in float, so the
        // comparison can be exact.
        marks[0][frame] += static_cast<float>(p.data1) / 128.0f;
        marks[1][frame] += static_cast<float>(p.data2) / 128.0f;
    }
    return marks;
}

TEST_F(HostTest, EveryEventLandsOnItsFrameWhateverTheBlockSize) {
    // The first frame, the last frame of a 512-frame block and the first of the next, two events on one
    // frame, the last frame of a block of 100, messages of every kind, and the very last frame rendered.
    const std::vector<Placement> placements = {
        {0, 0xB0, 127, 1}, {20, 0x90, 48, 100},  {21, 0x80, 48, 0},    {40, 0x90, 60, 1},   {40, 0x9F, 61, 2},
        {44, 0xE3, 5, 64}, {199, 0xB0, 64, 127}, {1000, 0xA0, 70, 10}, {1919, 0xB1, 7, 99},
    };
    std::vector<MidiMessage> track;
    for (const Placement& p : placements) {
        track.push_back({p.pulses, {p.status, p.data1, p.data2}});
    }
    writeMidi(file("perf.mid"), {track}, kPpqn);
    // Without a tail the render stops one frame after the last event's position: pulse 1919 is
    // frame 47975, so 47976 frames are made and the last event sits on the final one.
    const std::int64_t frames = 1919 * kFramesPerPulse + 1;

    // The expected output is the same for all four sizes. At 4096 the first six events, up to
    // frame 1100, share one block and are told apart only by their offsets in it; at 1 every
    // offset is zero. Frames 500 and 525 lie on either side of the block boundary at 512.
    for (const char* blockSize : {"512", "100", "1", "4096"}) {
        SCOPED_TRACE(std::string("block size ") + blockSize);
        const Audio out = render({"--midi", "perf.mid", "--rate", "48000", "--tail", "0", "-b", blockSize});
        EXPECT_EQ(out.sampleRate, 48'000);
        EXPECT_EQ(out.channels, expectedMarks(placements, frames));
        EXPECT_THAT(last_.out, HasSubstr("events   9 delivered from perf.mid"));
    }
}

TEST_F(HostTest, TempoMapOfATypeOneFileIsHonoured) {
    // A set-tempo meta event: three data bytes, the highest first. The casts keep the low eight
    // bits of each shift, so 500000 becomes 07 A1 20.
    const auto tempo = [](int pulses, int microsecondsPerQuarter) {
        return MidiMessage{pulses,
                           {0xFF, 0x51, 0x03, static_cast<unsigned char>(microsecondsPerQuarter >> 16),
                            static_cast<unsigned char>(microsecondsPerQuarter >> 8),
                            static_cast<unsigned char>(microsecondsPerQuarter)}};
    };
    // 120 beats per minute for two beats (one second), then 60: pulse 2880 falls at 1 s + 1 s.
    const std::vector<MidiMessage> tempoTrack = {tempo(0, 500'000), tempo(1920, 1'000'000)};
    // The notes are in a track without any tempo event, so the first track's tempos have to apply
    // to them. Pulse 960 is 0.5 s, frame 24000. Pulse 2880 is 1 s for the first 1920 pulses and 1
    // s for the other 960, frame 96000; at a constant 120 it would be frame 72000.
    const std::vector<MidiMessage> notes = {{960, {0x90, 64, 32}}, {2880, {0x90, 32, 64}}};
    writeMidi(file("perf.mid"), {tempoTrack, notes}, kPpqn);

    const Audio out = render({"--midi", "perf.mid", "--rate", "48000", "--tail", "0.5"});

    // One frame past the last event, then half a second of tail. ASSERT, because the fixed indices
    // below need a buffer of this length.
    ASSERT_EQ(out.frames(), 96'000 + 1 + 24'000);
    Channels expected(2, std::vector<float>(static_cast<std::size_t>(out.frames()), 0.0f));
    expected[0][24'000] = 0.5f;
    expected[1][24'000] = 0.25f;
    expected[0][96'000] = 0.25f;
    expected[1][96'000] = 0.5f;
    EXPECT_EQ(out.channels, expected);
}

TEST_F(HostTest, SystemExclusiveMessagesAreSkippedAndCounted) {
    writeMidi(file("perf.mid"), {{{0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}, {96, {0x90, 64, 64}}}}, kPpqn);

    const Audio out = render({"--midi", "perf.mid", "--rate", "48000", "--tail", "0"});

    // The skipped message takes no place in the time line: the note at pulse 96 still falls on
    // frame 2400, the last one rendered.
    ASSERT_EQ(out.frames(), 96 * kFramesPerPulse + 1);
    EXPECT_EQ(out.channels[0].back(), 0.5f);
    EXPECT_THAT(last_.out, HasSubstr("1 delivered from perf.mid, 1 skipped"));
}

struct GainCase {
    std::vector<std::string> options;
    float gain;
};

TEST_F(HostTest, ProgramThenParametersReachThePlugin) {
    const std::vector<float> phrase = noise(1'000, 5);
    writeAudio(file("in.wav"), {phrase}, 44'100);
    // Programs 0 to 3 of the test plug-in set its gain to 1, 0.75, 0.5 and 0.25.
    const std::vector<GainCase> cases = {
        {{}, 1.0f},
        {{"--program", "2"}, 0.5f},
        {{"--param", "Out Gain=0.125"}, 0.125f},
        {{"--param", " out gain =0.375"}, 0.375f},
        {{"--param", "0=0.625"}, 0.625f},
        {{"--program", "3", "--param", "Out Gain=0.875"}, 0.875f},
        {{"--param", "Out Gain=0.25", "--param", "Out Gain=0.75"}, 0.75f},
    };
    // The cases show that a parameter overrides the program (0.875, not program 3's 0.25), that
    // the later of two values for one parameter wins, that a name matches whatever its case and
    // outer spaces, and that a number stands for the parameter's index. The gains are multiples of
    // 1/8, exact in float, so the products can be compared exactly.
    for (const GainCase& c : cases) {
        std::vector<std::string> arguments = {"in.wav", "--tail", "0"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const Audio out = render(arguments);
        std::vector<float> expected(phrase.size());
        std::transform(phrase.begin(), phrase.end(), expected.begin(), [&](float x) { return c.gain * x; });
        EXPECT_EQ(out.channels[0], expected);
    }
}

// The frames are those of the whole render, counted at the case's own sample rate.
struct LengthCase {
    std::vector<std::string> options;
    int sampleRate;
    std::int64_t frames;
};

TEST_F(HostTest, RenderLengthFollowsInputEventsTailAndLength) {
    writeAudio(file("in.wav"), {noise(22'050, 6)}, 44'100);
    writeMidi(file("late.mid"), {{{2 * 960, {0x90, 60, 1}}}}, kPpqn);  // at one second
    using namespace smfbytes;
    // Unlike the times given to writeMidi, these count from the event before: the note at 1 s,
    // then the end of the track 4 quarters later, at 3 s.
    writeBytes(
        file("end.mid"),
        join({header(0, 1, kPpqn),
              chunk("MTrk", trackBody({{2 * 960, {0x90, 60, 1}}, {4 * 960, {0xFF, 0x2F, 0x00}}}, false))}));
    // The render lasts to the later of the input's end and the performance's end, plus the tail,
    // which is 4 s unless given. A last event adds its own frame (44101), while an end of track
    // after it does not (exactly 3 s). --length replaces all of this, the tail included: 0.25 s is
    // 11025 frames.
    const std::vector<LengthCase> cases = {
        {{"in.wav"}, 44'100, 22'050 + 4 * 44'100},
        {{"in.wav", "--tail", "0.5"}, 44'100, 22'050 + 22'050},
        {{"in.wav", "--midi", "late.mid", "--tail", "0"}, 44'100, 44'101},
        {{"in.wav", "--length", "0.25", "--tail", "9"}, 44'100, 11'025},
        {{"--tail", "1"}, 44'100, 44'100},
        {{"--tail", "1", "--rate", "22050"}, 22'050, 22'050},
        // A performance that ends at three seconds, two after its last event.
        {{"--midi", "end.mid", "--tail", "0"}, 44'100, 3 * 44'100},
        {{"--midi", "end.mid", "--tail", "0.5"}, 44'100, 3 * 44'100 + 22'050},
        // The last: an event that the length cuts off.
        {{"in.wav", "--midi", "late.mid", "--length", "0.9"}, 44'100, 39'690},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const Audio out = render(c.options);
        EXPECT_EQ(out.sampleRate, c.sampleRate);
        EXPECT_EQ(out.frames(), c.frames);
    }
    // Reads the summary of the last case in the table, so that case has to stay last. Its 39690
    // frames stop short of the event at frame 44100.
    EXPECT_THAT(last_.out, HasSubstr("events   0 delivered from late.mid, 1 after the end"));
}

TEST_F(HostTest, NoInputRendersSilence) {
    const Audio out = render({"--tail", "0.5"});
    // With neither an input nor --rate the render runs at 44100 Hz, so half a second is 22050
    // frames.
    ASSERT_EQ(out.frames(), 22'050);
    EXPECT_EQ(out.channels[0], std::vector<float>(22'050, 0.0f));
    EXPECT_THAT(last_.out, HasSubstr("input    none (silence)"));
}

// The expected value is libsndfile's: the file type and the sample encoding joined in one number.
struct FormatCase {
    std::string output;
    std::string format;  // empty: the type's default
    int expected;
};

TEST_F(HostTest, OutputTypeComesFromTheExtensionAndFormatFromTheOption) {
    const std::vector<float> phrase = noise(4'410, 7, 0.25f);
    writeAudio(file("in.wav"), {phrase}, 44'100);
    const std::vector<FormatCase> cases = {
        {"out.wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"out.wav", "pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"out.WAV", "double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"out.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"out.aiff", "pcm24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"out.caf", "pcm32", SF_FORMAT_CAF | SF_FORMAT_PCM_32},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.output + " " + c.format);
        std::vector<std::string> arguments = {"in.wav", "--tail", "0"};
        if (!c.format.empty()) {
            arguments.insert(arguments.end(), {"--format", c.format});
        }
        const Audio out = render(arguments, c.output);
        EXPECT_EQ(out.format, c.expected);
        ASSERT_EQ(out.frames(), 4'410);
        for (std::size_t i = 0; i < phrase.size(); ++i) {
            // Covers the rounding of the coarsest format here, 16 bits, whose step is 1/32768 or
            // about 0.00003. ASSERT stops at the first wrong frame instead of reporting thousands.
            ASSERT_NEAR(out.channels[1][i], phrase[i], 1.0e-4f) << "frame " << i;
        }
    }
}

TEST_F(HostTest, IntegerOutputClipsInsteadOfWrapping) {
    writeAudio(file("in.wav"), {std::vector<float>(100, 0.5f)}, 44'100);
    // The mark of key 127 on top of the input goes well over full scale on the first frame.
    writeMidi(file("loud.mid"), {{{0, {0x90, 127, 127}}}}, kPpqn);

    // Run directly, because render() demands an empty standard error and the warning is written
    // there.
    const ToolRun result = run({"in.wav", "--midi", "loud.mid", "--tail", "0", "-f", "pcm16", "--plugin",
                                RENDER_PASS_THROUGH, "-o", "out.wav"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Only frame 0 goes over, 0.5 + 127/128 = 1.49, once in each of the two channels: hence 2
    // samples.
    EXPECT_THAT(result.err, HasSubstr("warning: 2 samples clipped in out.wav (WAV, 16-bit PCM)"));
    const Audio out = readAudio(file("out.wav"));
    ASSERT_EQ(out.frames(), 100);
    // The largest 16-bit value reads back as 32767/32768, just under 1 and within the tolerance. A
    // wrapped sample would come out near -0.51.
    EXPECT_NEAR(out.channels[0][0], 1.0f, 1.0e-4f);
    EXPECT_NEAR(out.channels[0][1], 0.5f, 1.0e-4f);
}

TEST_F(HostTest, SummaryReportsLevelsEventsAndSpeed) {
    std::vector<float> phrase(44'100, 0.25f);
    // One negative sample shows that the peak is taken from absolute values: 0.5 is -6.0 dBFS.
    // Among 44100 samples it moves the rms by less than 0.00001, so that still prints as 0.2500.
    phrase[100] = -0.5f;
    writeAudio(file("in.wav"), {phrase, std::vector<float>(44'100, 0.0f)}, 44'100);

    render({"in.wav", "--tail", "0"});

    EXPECT_THAT(last_.out, HasSubstr("module   RenderTestPlugin"));
    EXPECT_THAT(last_.out, HasSubstr("input    in.wav: stereo, 1.00 s"));
    EXPECT_THAT(last_.out, HasSubstr("left     peak 0.5000 (-6.0 dBFS), rms 0.2500"));
    EXPECT_THAT(last_.out, HasSubstr("right    peak 0.0000 (-inf dBFS), rms 0.0000 (-inf dBFS)"));
    EXPECT_THAT(last_.out, HasSubstr("events   0 delivered"));
    EXPECT_THAT(last_.out, HasSubstr("x real time"));
}

// Width and height from a PNG's header chunk, which follows the eight-byte signature.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Zeroed first, so a file that is missing or empty fails the signature test below and gives a
    // size of 0 by 0, which the callers' checks reject.
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // PNG stores its numbers with the highest byte first. The header chunk's length and type fill
    // bytes 8 to 15, so the width is at 16 and the height at 20.
    const auto word = [&](int at) {
        return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
               (std::uint32_t{header[at + 2]} << 8) | header[at + 3];
    };
    const bool signature = header[0] == 0x89 && header[1] == 'P' && header[2] == 'N' && header[3] == 'G';
    return signature ? std::pair{word(16), word(20)} : std::pair{0u, 0u};
}

TEST_F(HostTest, PlotDrawsALaneForEachInputAndOutputChannel) {
    writeAudio(file("mono.wav"), {noise(4'410, 8)}, 44'100);
    writeAudio(file("stereo.wav"), {noise(4'410, 9), noise(4'410, 10)}, 44'100);
    writeMidi(file("perf.mid"), {{{0, {0xB0, 64, 127}}, {96, {0x90, 48, 100}}}}, kPpqn);

    render({"mono.wav", "--midi", "perf.mid", "--plot", "mono.png"});
    render({"stereo.wav", "--plot", "stereo.png"});
    render({"--tail", "1", "--plot", "silent.png"});

    // Heights are only compared with each other, so the size of a lane may change freely. All
    // three plots have two output lanes; the stereo input adds two, the mono input one and silence
    // none.
    const auto [width, monoHeight] = pngSize(file("mono.png"));
    const auto stereoHeight = pngSize(file("stereo.png")).second;
    const auto silentHeight = pngSize(file("silent.png")).second;
    EXPECT_EQ(width, 1400u);
    EXPECT_GT(stereoHeight, monoHeight);
    EXPECT_GT(monoHeight, silentHeight);
    EXPECT_GT(silentHeight, 0u);
    // The line break right after the name also shows that no note about left-out labels follows.
    EXPECT_THAT(last_.out, HasSubstr("plot     silent.png\n"));

    // Every written output gets its lane.
    ASSERT_EQ(run({"mono.wav", "--plugin", RENDER_SIX_OUTPUTS, "--outputs", "all", "-o", "six.wav", "--plot",
                   "six.png"})
                  .exitCode,
              0);
    // Six output lanes against two, with the same mono input.
    EXPECT_GT(pngSize(file("six.png")).second, monoHeight);
}

TEST_F(HostTest, PlotLeavesOutTheLabelsItHasNoRoomForAndSaysSo) {
    // A hundred key presses within a tenth of a second: far more labels than fit side by side.
    std::vector<MidiMessage> presses;
    for (int i = 0; i < 100; ++i) {
        // One press a pulse is one every 25 frames, so all hundred lie in the first 2500 frames of
        // a render of just over a second. The remainder keeps the keys between 30 and 89; without
        // it the last ones would pass 127, the highest a data byte can hold.
        presses.push_back({i, {0x90, static_cast<unsigned char>(30 + i % 60), 100}});
    }
    writeMidi(file("dense.mid"), {presses}, kPpqn);

    render({"--midi", "dense.mid", "--rate", "48000", "--tail", "1", "--plot", "dense.png"});

    const std::size_t at = last_.out.find("plot     dense.png (");
    ASSERT_NE(at, std::string::npos) << last_.out;
    // The 20 is the length of the text searched for above, so the two must change together. stoi
    // reads the digits and stops at the space after them.
    const int hidden = std::stoi(last_.out.substr(at + 20));
    // More than half of the labels must give way, yet at least one must still be drawn.
    EXPECT_GT(hidden, 50);
    EXPECT_LT(hidden, 100);
    EXPECT_THAT(last_.out, HasSubstr(" event labels left out where they would overlap)\n"));
}

}  // namespace
}  // namespace rendertest
