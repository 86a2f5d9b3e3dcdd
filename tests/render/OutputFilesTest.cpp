// The tool never writes over what it reads, however the name is spelt, and never silently replaces a
// link or a file that is marked read-only.
#include <sys/stat.h>
#include <unistd.h>

#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;

class OutputFilesTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        writeAudio(file("in.wav"), {noise(4'410, 1)}, 44'100);
        writeMidi(file("perf.mid"), {{{0, {0x90, 60, 100}}}}, 96);
        std::filesystem::create_directory(file("dir"));
        writeBytes(file("dir/old.wav"), {'o', 'l', 'd'});
    }

    // The bytes of every file in the folder and below, so that a refused run can be shown to have
    // changed nothing at all.
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder())) {
            const std::string name = std::filesystem::relative(entry.path(), folder()).string();
            all[name] = entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                        : entry.is_regular_file() ? readBytes(entry.path())
                                                  : "folder";
        }
        return all;
    }

    ToolRun render(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--plugin", RENDER_PASS_THROUGH, "--tail", "0"});
        return run(arguments);
    }

    struct Refusal {
        std::vector<std::string> arguments;
        std::string message;
    };

    // Each run ends with its message, and nothing in the folder is written, replaced or removed.
    void expectRefused(const std::vector<Refusal>& refusals) {
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(::testing::PrintToString(refusal.arguments));
            const auto before = contents();
            const ToolRun result = render(refusal.arguments);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_THAT(result.err, HasSubstr(refusal.message));
            EXPECT_EQ(contents(), before);
        }
    }
};

TEST_F(OutputFilesTest, NeitherOutputMayBeAnInputOrTheOtherOutput) {
    ASSERT_EQ(::link(file("in.wav").c_str(), file("linked.wav").c_str()), 0);
    expectRefused({
        {{"in.wav", "-o", "in.wav"}, "-o in.wav is the input file"},
        {{"in.wav", "-o", "dir/../in.wav"}, "-o dir/../in.wav is the input file (in.wav)"},
        {{"in.wav", "-o", "linked.wav"}, "-o linked.wav is the input file (in.wav)"},
        {{"in.wav", "--midi", "perf.mid", "-o", "./perf.mid"}, "-o ./perf.mid is the MIDI file (perf.mid)"},
        {{"in.wav", "-o", "out.wav", "--plot", "in.wav"}, "--plot in.wav is the input file"},
        {{"in.wav", "--midi", "perf.mid", "-o", "out.wav", "--plot", "perf.mid"},
         "--plot perf.mid is the MIDI file"},
        {{"in.wav", "-o", "out.wav", "--plot", "out.wav"}, "--plot out.wav is the output file"},
        {{"in.wav", "-o", "dir/old.wav", "--plot", "dir/../dir/old.wav"},
         "--plot dir/../dir/old.wav is the output file (dir/old.wav)"},
        // Neither file exists yet: the folder and the name tell that they are one.
        {{"in.wav", "-o", "dir/new.png", "--plot", "./dir/new.png"},
         "--plot ./dir/new.png is the output file"},
    });
}

TEST_F(OutputFilesTest, LinkedAndReadOnlyOutputsAreNotReplaced) {
    std::filesystem::create_symlink("dir/old.wav", file("link.wav"));
    std::filesystem::create_symlink("dir/old.wav", file("link.png"));
    writeBytes(file("locked.wav"), {'k', 'e', 'e', 'p'});
    ASSERT_EQ(::chmod(file("locked.wav").c_str(), 0444), 0);
    expectRefused({
        {{"in.wav", "-o", "link.wav"}, "-o link.wav is a symbolic link"},
        {{"in.wav", "-o", "out.wav", "--plot", "link.png"}, "--plot link.png is a symbolic link"},
        {{"in.wav", "-o", "locked.wav"}, "-o locked.wav is read-only"},
    });

    // A writable file is replaced as before.
    ASSERT_EQ(render({"in.wav", "-o", "dir/old.wav"}).exitCode, 0);
    EXPECT_EQ(readAudio(file("dir/old.wav")).frames(), 4'410);
}

}  // namespace
}  // namespace rendertest
