// Every kind of bad input ends the tool with one clear line on standard error and a nonzero exit, and
// leaves no output file behind: neither a new one nor a damaged old one.
#include <fstream>

#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::HasSubstr;

// Feeds the render tool a table of wrong command lines and damaged files and checks that each run
// fails in the same tidy way. SetUp puts the bad inputs into the test's folder, the table names
// them in its arguments, and one loop adds the usual plug-in and output, runs the tool and checks
// the exit code, both streams and the folder. The folder is listed once before the loop, so the
// inputs must exist by then and no case may add a file. A second test starts with an output
// already in place and checks that a failing render keeps its bytes.
struct BadCase {
    std::string what;
    std::vector<std::string> arguments;
    std::string message;  // a part of the one line on standard error
};

class BadInputTest : public RenderTest {
protected:
    // The base set-up goes first, since the files below are placed through its helpers. Further
    // down, whole.mid must be on disk before its bytes are read back to make the damaged copies.
    void SetUp() override {
        RenderTest::SetUp();
        writeAudio(file("in.wav"), {noise(4'410, 1)}, 44'100);
        writeAudio(file("three.wav"), {noise(100, 2), noise(100, 3), noise(100, 4)}, 44'100);
        writeMidi(file("perf.mid"), {{{0, {0xB0, 64, 127}}}}, 96);
        writeText("notes.txt", "not audio, not MIDI, not a module\n");
        // A MIDI file whose only track is cut off in the middle.
        writeMidi(file("whole.mid"), {{{0, {0x90, 60, 100}}, {96, {0x80, 60, 0}}}}, 96);
        const std::string bytes = readText("whole.mid");
        // With a one-byte delta time, End of Track takes four bytes (00 FF 2F 00). Cutting 1 drops
        // its length byte, 2 drops its type byte as well, and 6 reaches the two data bytes of the
        // note-off before it.
        for (std::size_t cut : {1, 2, 6}) {
            writeText("cut" + std::to_string(cut) + ".mid", bytes.substr(0, bytes.size() - cut));
        }
        // The file header is 14 bytes: "MThd", a four-byte length and six bytes of data. It still
        // announces one track, hence "0 of 1 tracks" in the message.
        writeText("header.mid", bytes.substr(0, 14));
        std::string typeTwo = bytes;
        // Bytes 8 and 9 hold the type, high byte first, so this changes the type and nothing else.
        typeTwo[9] = 2;
        writeText("type2.mid", typeTwo);
        using namespace smfbytes;
        // Track data begins at byte 22, after 14 bytes of file header and 8 of chunk header. Byte
        // 22 is the delta time, so the event starts at byte 23, which the message must name: a
        // note-on with a key but no velocity.
        writeBytes(file("short-event.mid"), join({header(0, 1, 96), chunk("MTrk", {0x00, 0x90, 0x40})}));
        // Here byte 23 is a data byte, and the track has no earlier status for running status to
        // repeat.
        writeBytes(file("no-status.mid"), join({header(0, 1, 96), chunk("MTrk", {0x00, 0x40, 0x40})}));
        std::filesystem::create_directory(file("folder.wav"));
    }

    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // a tool run can look at it.
    void writeText(const std::string& name, const std::string& text) {
        std::ofstream(file(name), std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so a comparison with the expected
    // text then fails.
    std::string readText(const std::string& name) {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(BadInputTest, EachCaseGivesOneLineAndNoOutput) {
    const std::string plugin = RENDER_PASS_THROUGH;
    // Paths are relative to the test's folder. Limits are tried just outside the range where there
    // is one: the module has programs 0 to 3, so 4 and -1 are both refused.
    const std::vector<BadCase> cases = {
        {"missing input", {"nope.wav"}, "nope.wav"},
        {"input that is not audio", {"notes.txt"}, "notes.txt is not an audio file"},
        {"input with three channels", {"three.wav"}, "has 3 channels"},
        {"input that is a folder", {"--input", "folder.wav"}, "folder.wav"},
        {"missing MIDI file", {"in.wav", "--midi", "nope.mid"}, "nope.mid"},
        {"MIDI file that is text",
         {"in.wav", "--midi", "notes.txt"},
         "notes.txt is not a Standard MIDI File"},
        {"MIDI file that is audio", {"in.wav", "--midi", "in.wav"}, "in.wav is not a Standard MIDI File"},
        {"MIDI file without its last byte", {"in.wav", "--midi", "cut1.mid"}, "MIDI file cut1.mid: cut off"},
        {"MIDI file cut in End of Track", {"in.wav", "--midi", "cut2.mid"}, "MIDI file cut2.mid: cut off"},
        {"MIDI file cut in an event", {"in.wav", "--midi", "cut6.mid"}, "MIDI file cut6.mid: cut off"},
        {"MIDI file with a header only",
         {"in.wav", "--midi", "header.mid"},
         "cut off: the file holds 0 of 1 tracks"},
        {"MIDI track that ends inside an event",
         {"in.wav", "--midi", "short-event.mid"},
         "short-event.mid: track 1, byte 23: the track is cut off inside this event"},
        {"MIDI data byte without a status",
         {"in.wav", "--midi", "no-status.mid"},
         "no-status.mid: track 1, byte 23: a data byte (0x40) where an event's status should be"},
        {"MIDI file of type 2",
         {"in.wav", "--midi", "type2.mid"},
         "MIDI file type2.mid: unsupported: type 2 (a set of independent sequences); only types 0 and 1"},
        {"missing module", {"in.wav", "--plugin", "nope.so"}, "cannot open module nope.so"},
        {"module that is text", {"in.wav", "--plugin", "notes.txt"}, "notes.txt cannot be loaded"},
        {"module without main", {"in.wav", "--plugin", RENDER_NO_ENTRY}, "exports no entry point"},
        {"main returns null", {"in.wav", "--plugin", RENDER_NULL_MAIN}, "main returned null"},
        {"record without magic", {"in.wav", "--plugin", RENDER_BAD_MAGIC}, "not a VST 2 plug-in"},
        {"block size 0", {"in.wav", "-b", "0"}, "--block-size"},
        {"block size too large", {"in.wav", "-b", "65536"}, "--block-size"},
        {"rate too low", {"--rate", "10"}, "--rate"},
        {"rate with an input", {"in.wav", "--rate", "48000"}, "--rate is only for renders without an input"},
        {"negative tail", {"in.wav", "--tail", "-1"}, "--tail"},
        {"zero length", {"in.wav", "--length", "0"}, "--length"},
        {"program beyond the bank", {"in.wav", "--program", "4"}, "program 4 is out of range"},
        {"negative program", {"in.wav", "--program", "-1"}, "program -1 is out of range: the module has 4"},
        {"unknown parameter", {"in.wav", "--param", "Volume=0.5"}, "unknown parameter \"Volume\""},
        {"parameter index beyond the list", {"in.wav", "--param", "2=0.5"}, "unknown parameter \"2\""},
        {"parameter above 1", {"in.wav", "--param", "Out Gain=1.5"}, "between 0 and 1"},
        {"parameter that is not a number", {"in.wav", "--param", "Out Gain=loud"}, "loud is not a number"},
        {"parameter without a value", {"in.wav", "--param", "Out Gain"}, "NAME=VALUE"},
        {"unknown output type", {"in.wav", "-o", "out.mp3"}, "cannot tell the output type"},
        {"unknown sample format", {"in.wav", "-f", "pcm8"}, "unknown sample format \"pcm8\""},
        {"format the type cannot hold", {"in.wav", "-o", "out.flac", "-f", "float"}, "FLAC cannot hold"},
        {"output in a missing folder", {"in.wav", "-o", "no/such/out.wav"}, "cannot write no/such/out.wav"},
        {"output that is a folder",
         {"in.wav", "-o", "folder.wav"},
         "cannot write folder.wav: it is a folder"},
        {"plot in a missing folder",
         {"in.wav", "--plot", "no/such/plot.png"},
         "cannot write no/such/plot.png"},
        {"unknown option", {"in.wav", "--loudness", "11"}, "--loudness"},
        {"laps of another plug-in", {"in.wav", "--laps", "2"}, "--laps follows the loop of VornelioVSTi"},
        {"laps and a length", {"in.wav", "--laps", "2", "--length", "1"}, "--laps"},
        {"demo with an input", {"--demo", "show", "--input", "in.wav"}, "--demo makes its own performance"},
        {"demo with a missing module",
         {"--demo", "show", "--plugin", "nope.so"},
         "cannot open module nope.so"},
    };
    const std::vector<std::string> before = listing();
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the table is const and the defaults below are appended. The lambda looks
        // in this copy for a whole argument, so a case has to spell the option exactly "--plugin"
        // or "-o" to replace a default.
        std::vector<std::string> arguments = c.arguments;
        const auto given = [&](const char* option) {
            return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
        };
        if (!given("--plugin")) {
            arguments.insert(arguments.end(), {"--plugin", plugin});
        }
        // A demo names its own output files, so it gets no -o.
        if (!given("-o") && !given("--demo")) {
            arguments.insert(arguments.end(), {"-o", "out.wav"});
        }
        const ToolRun result = run(arguments);
        EXPECT_NE(result.exitCode, 0);
        // Codes from 128 up are the shell convention for death by a signal, 128 plus its number.
        EXPECT_LT(result.exitCode, 128) << "an error, not a crash";
        EXPECT_EQ(result.out, "");
        // Must come before the newline check: on empty text find() returns npos and size() - 1
        // wraps to the same value, so that check would pass.
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(result.err.rfind("vornelio-render: error: ", 0), 0u) << result.err;
        EXPECT_EQ(listing(), before) << "no output file and no temporary file left";
    }
}

TEST_F(BadInputTest, FailedRenderLeavesAnEarlierOutputUntouched) {
    writeText("out.wav", "an earlier render");

    // The module has no parameter "Volume", so the render fails although its output and plot paths
    // are usable.
    const ToolRun result = run({"in.wav", "-o", "out.wav", "--plot", "plot.png", "--plugin",
                                RENDER_PASS_THROUGH, "--param", "Volume=1"});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readText("out.wav"), "an earlier render");
    EXPECT_FALSE(std::filesystem::exists(file("plot.png")));
}

}  // namespace
}  // namespace rendertest
