// The terminal controls, typed into vornelio-live running in a tmux pane: the keys reach the loop, the
// status line shows what they did, and quitting leaves a complete recording.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "support/LiveSession.h"

namespace {

using namespace std::chrono_literals;
using namespace livetest;

// A tmux server of the test's own, with one detached pane running `command`.
class TmuxPane {
public:
    TmuxPane(const std::filesystem::path& folder, const std::string& command, int columns = 200)
        : socket_("vornelio-" + std::to_string(::getpid())), folder_(folder) {
        // The pane stays after the program ends, so that its last lines can still be read.
        EXPECT_EQ(tmux({"-f", "/dev/null", "new-session", "-d", "-s", "live", "-x", std::to_string(columns),
                        "-y", "24", command}),
                  0);
        tmux({"set-option", "-t", "live", "remain-on-exit", "on"});
    }
    ~TmuxPane() { tmux({"kill-server"}); }

    void type(const std::string& keys) { tmux({"send-keys", "-t", "live", "-l", keys}); }
    std::string screen() {
        tmux({"capture-pane", "-t", "live", "-p", "-J"}, folder_ / "screen.txt");
        std::ifstream in(folder_ / "screen.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits until the screen shows `text`.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (screen().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    // The last status line drawn: the last line with `marker`.
    std::string status(const std::string& marker = "| P") {
        const std::string text = screen();
        const std::size_t at = text.rfind(marker);
        const std::size_t start = at == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        return text.substr(start, text.find('\n', start) - start);
    }

private:
    int tmux(std::vector<std::string> arguments, const std::filesystem::path& output = "/dev/null") {
        arguments.insert(arguments.begin(), {TMUX_PROGRAM, "-L", socket_});
        std::string line;
        for (const std::string& argument : arguments) {
            line += "'" + argument + "' ";
        }
        return std::system((line + "> '" + output.string() + "' 2>&1").c_str());
    }

    std::string socket_;
    std::filesystem::path folder_;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

TEST(LiveTerminal, KeysPlayTheLoopAndQuittingLeavesACompleteRecording) {
    const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    const std::filesystem::path file = folder / "take.wav";
    JackServer server(folder);
    Performance tone;
    for (int i = 0; i < 60 * kRate; ++i) {
        tone.audio.push_back(static_cast<float>(0.25 * std::sin(2.0 * M_PI * 330.0 * i / kRate)));
    }
    tone.frames = static_cast<std::int64_t>(tone.audio.size());
    TestClient player(server.name(), "player", tone);

    const std::filesystem::path exitFile = folder / "exit-code";
    TmuxPane pane(folder, "JACK_NO_START_SERVER=1 " + quoted(liveTool()) + " --server " + server.name() +
                              " --connect-in player:audio --record " + quoted(file.string()) +
                              "; echo $? > " + quoted(exitFile.string()));
    ASSERT_TRUE(pane.waitFor("| P0 Basic")) << pane.screen();
    EXPECT_NE(pane.screen().find("keys: space pedal"), std::string::npos) << pane.screen();
    EXPECT_NE(pane.status().find("play  4.00 s"), std::string::npos)
        << "4 s of loop at 48 kHz: " << pane.status();
    // The tone's peak of 0.25 on the input meter; the loop is silent and Dry Mix 0.
    EXPECT_TRUE(pane.waitFor("in -12 out -inf dB")) << pane.status();

    // A new loop of one second of the server's rate; then reverse and the next program.
    pane.type("1");
    EXPECT_TRUE(pane.waitFor(" 1.00 s ")) << pane.status();
    pane.type("r");
    EXPECT_TRUE(pane.waitFor(" rev ")) << pane.status();
    pane.type("]");
    EXPECT_TRUE(pane.waitFor("| P1 ")) << pane.status();

    // The pedal key records the tone into the silent loop while it is down (Dry Mix is 0: all the
    // recording can hold is the loop's playback).
    pane.type(" ");
    EXPECT_TRUE(pane.waitFor("REC ")) << pane.status();
    std::this_thread::sleep_for(500ms);
    pane.type(" ");
    EXPECT_TRUE(pane.waitFor("play ")) << pane.status();
    std::this_thread::sleep_for(1500ms);  // more than a lap: the recorded tone plays back

    pane.type("q");
    ASSERT_TRUE(pane.waitFor("stopped;")) << pane.screen();
    std::this_thread::sleep_for(200ms);
    std::string exitCode;
    std::getline(std::ifstream(exitFile), exitCode);
    EXPECT_EQ(exitCode, "0") << pane.screen();

    const Recording recording = readRecording(file);
    EXPECT_GT(recording.left.size(), static_cast<std::size_t>(2 * kRate));
    EXPECT_LT(headerBytes(recording), 4096u) << "frames in the file that its header does not count";
    const float peak =
        std::abs(*std::max_element(recording.left.begin(), recording.left.end(),
                                   [](float a, float b) { return std::abs(a) < std::abs(b); }));
    EXPECT_GT(peak, 0.2f) << "the loop played back nothing of what the pedal recorded";
    EXPECT_LT(peak, 0.26f);
}

// At 80 columns, in stereo with the values given on the command line: each key names what it did on a
// line of its own above the status line, also the keys that change nothing the status line shows, and a
// key the loop refuses; the values have keys of their own.
TEST(LiveTerminal, EveryKeyTellsWhatItDidAt80Columns) {
    const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    JackServer server(folder);
    TmuxPane pane(folder,
                  "JACK_NO_START_SERVER=1 " + quoted(liveTool()) + " --server " + server.name() +
                      " --stereo --param " + quoted("Loop Mix=0.8") + " " + quoted("Dry Mix=0.5"),
                  80);
    ASSERT_TRUE(pane.waitFor("xruns")) << pane.screen();
    const std::string status = pane.status("xruns");
    EXPECT_NE(status.find("play  4.00 s"), std::string::npos) << "the stereo loop of 4 s: " << status;
    EXPECT_NE(status.find("loop 0.80 dry 0.50"), std::string::npos) << status;
    EXPECT_NE(pane.screen().find("k l dry mix -/+"), std::string::npos) << pane.screen();

    // The values' keys step by 5 %, and stop at the ends.
    pane.type("a");
    EXPECT_TRUE(pane.waitFor("Feedback 0.90")) << pane.screen();
    pane.type("hh");
    EXPECT_TRUE(pane.waitFor("Loop Mix 0.90")) << pane.screen();
    pane.type("kkkkkkkkkkk");
    EXPECT_TRUE(pane.waitFor("Dry Mix stays at 0.00")) << pane.screen();
    EXPECT_TRUE(pane.waitFor("fb 0.90 loop 0.90 dry 0.00")) << pane.screen();

    const struct {
        const char* key;
        const char* said;
    } steps[] = {
        {"8", "new loop 8.00 s"},
        {"d", "repeat: 16.00 s"},
        {"d", "repeat ignored: the loop would pass 16.00 s"},
        {"m", "mark at "},
        {"j", "jump to mark at "},
        {"x", "mixed with its reverse"},
        {"r", "reverse: backwards"},
        {"o", "octave down: 32.00 s"},
        {"]", "program 1 "},
    };
    for (const auto& step : steps) {
        pane.type(step.key);
        EXPECT_TRUE(pane.waitFor(step.said)) << step.key << ":\n" << pane.screen();
    }
    EXPECT_TRUE(pane.waitFor(" rev ")) << pane.screen();
    EXPECT_LT(pane.status("xruns").size(), 80u) << pane.screen();
    pane.type("q");
    EXPECT_TRUE(pane.waitFor("stopped;")) << pane.screen();
}

}  // namespace
