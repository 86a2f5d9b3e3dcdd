// What the tool reads of an input file and what it says about the file it writes: every frame that the
// input holds, whatever its header promised, and the levels of the samples as they were written.
#include <sndfile.h>

#include <chrono>
#include <thread>

#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class AudioFileTest : public RenderTest {
protected:
    ToolRun render(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--plugin", RENDER_PASS_THROUGH, "--tail", "0"});
        return run(arguments);
    }
};

std::int64_t clippedSamples(const std::vector<float>& samples) {
    return std::count_if(samples.begin(), samples.end(), [](float x) { return x > 1.0f || x < -1.0f; });
}

TEST_F(AudioFileTest, IntegerOutputCountsWhatItClips) {
    // A recording that peaks at 4 (+12 dBFS) in float, more on the left than on the right.
    const std::vector<float> left = noise(44'100, 31, 4.0f);
    const std::vector<float> right = noise(44'100, 32, 1.5f);
    writeAudio(file("loud.wav"), {left, right}, 44'100);
    const std::int64_t clippedLeft = clippedSamples(left);
    const std::int64_t clippedRight = clippedSamples(right);
    ASSERT_GT(clippedLeft, clippedRight);
    ASSERT_GT(clippedRight, 0);

    const ToolRun flac = render({"loud.wav", "-o", "out.flac"});

    ASSERT_EQ(flac.exitCode, 0) << flac.err;
    EXPECT_THAT(flac.out, HasSubstr("left     peak 1.0000 (0.0 dBFS)"));
    EXPECT_THAT(flac.out, HasSubstr(std::to_string(clippedLeft) + " samples clipped"));
    EXPECT_THAT(flac.out, HasSubstr(std::to_string(clippedRight) + " samples clipped"));
    EXPECT_THAT(flac.err, HasSubstr("warning: " + std::to_string(clippedLeft + clippedRight) +
                                    " samples clipped in out.flac (FLAC, 24-bit PCM)"));
    const Audio written = readAudio(file("out.flac"));
    EXPECT_LE(*std::max_element(written.channels[0].begin(), written.channels[0].end()), 1.0f);

    // Float keeps every sample as it was rendered, and says what the peak was.
    const ToolRun wav = render({"loud.wav", "-o", "out.wav", "-f", "float"});

    ASSERT_EQ(wav.exitCode, 0) << wav.err;
    EXPECT_EQ(wav.err, "");
    EXPECT_THAT(wav.out, Not(HasSubstr("clipped")));
    const float peak =
        std::max(*std::max_element(left.begin(), left.end()), -*std::min_element(left.begin(), left.end()));
    char expected[64];
    std::snprintf(expected, sizeof expected, "left     peak %.4f (+%.1f dBFS)", peak,
                  20.0 * std::log10(peak));
    EXPECT_THAT(wav.out, HasSubstr(expected));
    EXPECT_EQ(readAudio(file("out.wav")).channels[0], left);
}

TEST_F(AudioFileTest, InputIsReadToItsEndWhateverItsHeaderSays) {
    SF_INFO probe{};
    probe.samplerate = 44'100;
    probe.channels = 1;
    probe.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (sf_format_check(&probe) == 0) {
        GTEST_SKIP() << "this libsndfile writes no MP3";
    }
    // An MP3 file whose header counts three seconds, cut in half as a broken download is.
    SNDFILE* mp3 = sf_open(file("whole.mp3").c_str(), SFM_WRITE, &probe);
    ASSERT_NE(mp3, nullptr) << sf_strerror(nullptr);
    const std::vector<float> tone = noise(3 * 44'100, 33, 0.3f);
    sf_writef_float(mp3, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(mp3);
    const std::string whole = readBytes(file("whole.mp3"));
    writeBytes(file("cut.mp3"),
               Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    SF_INFO info{};
    SNDFILE* cut = sf_open(file("cut.mp3").c_str(), SFM_READ, &info);
    ASSERT_NE(cut, nullptr);
    std::vector<float> block(4'096);
    std::int64_t decodable = 0;
    for (sf_count_t got; (got = sf_readf_float(cut, block.data(), 4'096)) > 0;) {
        decodable += got;
    }
    sf_close(cut);
    ASSERT_LT(decodable, info.frames) << "the header promises more than the file holds";

    const ToolRun result = render({"cut.mp3", "-o", "out.wav"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readAudio(file("out.wav")).frames(), decodable);
}

TEST_F(AudioFileTest, CutWaveIsPlayedAsFarAsItGoesWithAWarning) {
    const std::vector<float> phrase = noise(1'000, 34);
    writeAudio(file("whole.wav"), {phrase}, 44'100);
    const std::string whole = readBytes(file("whole.wav"));
    // 32-bit float mono: the last 400 bytes are the last 100 frames.
    writeBytes(file("cut.wav"), Bytes(whole.begin(), whole.end() - 400));

    const ToolRun result = render({"cut.wav", "-o", "out.wav", "-f", "float"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(
        result.err,
        HasSubstr("warning: input cut.wav is cut off: its header promises 1000 frames, it holds 900"));
    const Audio out = readAudio(file("out.wav"));
    EXPECT_EQ(out.channels[0], std::vector<float>(phrase.begin(), phrase.begin() + 900));

    EXPECT_EQ(render({"whole.wav", "-o", "out.wav"}).err, "") << "no warning for a whole file";
}

// Nothing in a written file depends on when it was written (libsndfile's PEAK chunk stamps the time by
// default): the same render a second later gives the same bytes, in every type and in the picture.
TEST_F(AudioFileTest, TheSameRenderGivesTheSameBytes) {
    writeAudio(file("in.wav"), {noise(4'410, 7, 2.0f)}, 44'100);
    const std::vector<std::string> outputs = {"out.wav", "out.aiff", "out.caf",
                                              "out.w64", "out.au",   "out.flac"};
    const auto renderAll = [&] {
        std::map<std::string, std::string> bytes;
        for (const std::string& name : outputs) {
            const ToolRun result = render({"in.wav", "-o", name, "--plot", "out.png"});
            EXPECT_EQ(result.exitCode, 0) << result.err;
            bytes[name] = readBytes(file(name));
        }
        bytes["out.png"] = readBytes(file("out.png"));
        return bytes;
    };

    const std::map<std::string, std::string> first = renderAll();
    // The PEAK chunk's time counts whole seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1'100));
    const std::map<std::string, std::string> second = renderAll();

    for (const auto& [name, bytes] : first) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == second.at(name)) << "the two renders differ in their bytes";
    }
}

// "-" reads the input from a pipe and writes a WAV stream into one, as sox does; the summary then goes
// to stderr, so that standard output carries the audio alone. The stream holds the samples that a file
// render writes, converted and clipped alike, behind a header that gives the length.
TEST_F(AudioFileTest, StandardInputAndOutputCarryWavThroughPipes) {
    writeAudio(file("in.wav"), {noise(4'410, 11, 1.5f)}, 44'100);
    struct Case {
        const char* format;
        int subtype;
        std::size_t headerBytes;
        std::size_t sampleBytes;
    };
    for (const Case& c : {Case{"float", SF_FORMAT_FLOAT, 58, 4}, Case{"double", SF_FORMAT_DOUBLE, 58, 8},
                          Case{"pcm16", SF_FORMAT_PCM_16, 44, 2}, Case{"pcm24", SF_FORMAT_PCM_24, 44, 3}}) {
        SCOPED_TRACE(c.format);
        const std::string format = c.format;
        ASSERT_EQ(render({"in.wav", "-o", "file.wav", "-f", format, "-q"}).exitCode, 0);
        const ToolRun piped = runTool({"-c", "set -o pipefail; cat in.wav | '" RENDER_TOOL
                                             "' - --plugin '" RENDER_PASS_THROUGH "' --tail 0 -f " +
                                                 format + " -o - | cat > piped.wav"},
                                      folder(), {}, "/bin/bash");

        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_THAT(piped.err,
                    HasSubstr("output   standard output: 0.10 s, 4410 frames at 44100 Hz, stereo"));
        EXPECT_THAT(piped.err, HasSubstr("input    standard input: mono, 0.10 s\n"));
        EXPECT_EQ(std::filesystem::file_size(file("piped.wav")), c.headerBytes + 4'410 * 2 * c.sampleBytes)
            << "the header and the samples, nothing else";
        const Audio fromFile = readAudio(file("file.wav"));
        const Audio fromPipe = readAudio(file("piped.wav"));
        EXPECT_EQ(fromPipe.format, SF_FORMAT_WAV | c.subtype);
        EXPECT_EQ(fromPipe.sampleRate, 44'100);
        EXPECT_TRUE(fromPipe.channels == fromFile.channels) << "the samples of the file render";
    }

    // A stream's header may not know its length (sox and others write the largest); the input is read to
    // its end all the same, without a warning.
    std::string stream = readBytes(file("in.wav"));
    const std::size_t data = stream.find("data");
    ASSERT_NE(data, std::string::npos);
    stream.replace(4, 4, "\xFF\xFF\xFF\xFF");
    stream.replace(data + 4, 4, "\xFF\xFF\xFF\xFF");
    writeBytes(file("stream.wav"), Bytes(stream.begin(), stream.end()));
    const ToolRun unsized =
        runTool({"-c", "cat stream.wav | '" RENDER_TOOL "' - --plugin '" RENDER_PASS_THROUGH
                       "' --tail 0 -o out.wav --json"},
                folder(), {}, "/bin/bash");
    ASSERT_EQ(unsized.exitCode, 0) << unsized.err;
    EXPECT_EQ(jsonLeaves(unsized.out).at("input.frames"), "4410");
    EXPECT_EQ(jsonLeaves(unsized.out).at("input.path"), "standard input");
    EXPECT_EQ(unsized.err, "");
    EXPECT_EQ(readAudio(file("out.wav")).channels[0], readAudio(file("in.wav")).channels[0]);

    // Nothing on standard input is no audio file.
    const ToolRun empty = render({"-", "-o", "empty.wav"});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_THAT(empty.err, HasSubstr("input standard input is not an audio file that can be read"));
}

}  // namespace
}  // namespace rendertest
