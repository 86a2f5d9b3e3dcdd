// The built-in demo with the pass-through plug-in: it makes its own phrase and writes its two files
// into the folder it is given, or into ./vornelio-demo.
#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;

double rms(const std::vector<float>& samples, double fromSeconds, double toSeconds, int sampleRate) {
    const auto first = static_cast<std::size_t>(fromSeconds * sampleRate);
    const auto last = std::min(samples.size(), static_cast<std::size_t>(toSeconds * sampleRate));
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0.0;
}

class DemoTest : public RenderTest {};

TEST_F(DemoTest, WritesWaveAndPictureIntoTheNamedFolder) {
    const ToolRun demo = run({"--demo", "show", "--plugin", RENDER_PASS_THROUGH});

    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_EQ(demo.err, "");
    EXPECT_THAT(demo.out, HasSubstr("output   show/demo.wav"));
    EXPECT_THAT(demo.out, HasSubstr("plot     show/demo.png"));
    const Audio out = readAudio(file("show/demo.wav"));
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_GT(out.frames(), 20 * out.sampleRate);
    EXPECT_LT(out.frames(), 60 * out.sampleRate) << "under a minute of audio";
    // Passed straight through, the synthesized input is heard: the phrase in the first two seconds and
    // the overdubbed line from 18 s, and between them only the test plug-in's single-sample event marks.
    EXPECT_GT(rms(out.channels[0], 0.0, 2.0, out.sampleRate), 0.02);
    EXPECT_LT(rms(out.channels[0], 2.0, 18.0, out.sampleRate), 0.01);
    EXPECT_GT(rms(out.channels[0], 18.0, 20.0, out.sampleRate), 0.02);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file("show"))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"demo.png", "demo.wav"}));
}

TEST_F(DemoTest, DefaultFolderIsVornelioDemo) {
    const ToolRun demo = run({"--plugin", RENDER_PASS_THROUGH, "--demo"});

    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(file("vornelio-demo/demo.wav")));
    EXPECT_TRUE(std::filesystem::is_regular_file(file("vornelio-demo/demo.png")));
}

}  // namespace
}  // namespace rendertest
