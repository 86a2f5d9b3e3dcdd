// vornelio-live's window, on an X server of the test's own beside the private JACK server: it opens by
// default where $DISPLAY names a display, shows the loop as it is recorded, a click on one of its keys
// acts on the loop as the key would, and closing it ends the program as `q` does, the take complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "editor/Layout.h"
#include "instrument/ParameterList.h"
#include "loop/KeyMap.h"
#include "programs/ProgramBank.h"
#include "support/LiveSession.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

namespace {

using namespace std::chrono_literals;
using namespace livetest;
using vornelio::editor::Action;
using vornelio::editor::ActionKind;
using vornelio::editor::Rect;

// Two seconds of silence (the window is looked at meanwhile), then the pedal down over a second of a
// 330 Hz tone: a quarter of the 4-second loop (3.67 s at 48 kHz) holds it.
Performance phrase() {
    Performance performance;
    performance.frames = 4 * kRate;
    performance.audio.assign(static_cast<std::size_t>(performance.frames), 0.0f);
    for (int i = 2 * kRate; i < 3 * kRate; ++i) {
        performance.audio[static_cast<std::size_t>(i)] =
            static_cast<float>(0.6 * std::sin(2.0 * M_PI * 330.0 * i / kRate));
    }
    performance.midi.push_back({2 * kRate - 500, {0xB0, 64, 127}});
    performance.midi.push_back({3 * kRate + 500, {0xB0, 64, 0}});
    return performance;
}

Rect controlRect(Action action) {
    for (const auto& control : vornelio::editor::makeLayout(vornelio::kNumMusicalParams).controls) {
        if (control.action == action) {
            return control.rect;
        }
    }
    ADD_FAILURE() << "no control for the action";
    return {};
}

// Columns of the waveform in which a fifth of the pixels differ between two captures.
int changedColumns(const xtest::Capture& a, const xtest::Capture& b) {
    const Rect wave = vornelio::editor::makeLayout(vornelio::kNumMusicalParams).waveform;
    int changed = 0;
    for (int x = static_cast<int>(wave.x); x < static_cast<int>(wave.right()); ++x) {
        changed +=
            a.differences(b, x, static_cast<int>(wave.y), 1, static_cast<int>(wave.h)) >= wave.h / 5 ? 1 : 0;
    }
    return changed;
}

TEST(LiveWindow, ShowsTheLoopAClickActsAndClosingItEndsTheTakeAsQDoes) {
    const ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();
    const std::filesystem::path file = folder / "take.wav";
    xtest::XvfbServer xvfb;
    xtest::XScreen screen(xvfb.display());
    // The program finds the display as any X program does.
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    JackServer server(folder);
    // The performance begins once the looper has connected to the player's ports.
    TestClient player(server.name(), "player", phrase());
    ChildProcess looper({liveTool(), "--server", server.name(), "--client-name", "looper", "--record",
                         file.string(), "--connect-in", "player:audio", "--connect-midi", "player:midi"},
                        folder);
    ::unsetenv("DISPLAY");
    const Window window = screen.waitForTopLevel("VornelioVSTi - looper", 20000);
    ASSERT_NE(window, 0u) << "no window; the looper said:\n" << looper.out() << looper.err();
    std::this_thread::sleep_for(300ms);
    const xtest::Capture empty = screen.capture(window);

    ASSERT_TRUE(player.waitUntilPlayed(30s)) << looper.out() << looper.err();
    std::this_thread::sleep_for(4s);  // a lap, in which the loop plays the tone back
    const xtest::Capture recorded = screen.capture(window);
    EXPECT_GT(changedColumns(empty, recorded), 100)
        << "the recorded second shows across a quarter of the loop";
    EXPECT_TRUE(recorded.writePng(std::string(::testing::TempDir()) + "live-window.png"));

    // Clear, clicked: the loop is silence again, on the screen and in the take.
    const Rect clear = controlRect({ActionKind::loopKey, 0});
    ASSERT_EQ(vornelio::kLoopKeys[0].note, 36);
    screen.click(window, static_cast<int>(clear.centreX()), static_cast<int>(clear.centreY()));
    std::this_thread::sleep_for(4500ms);  // more than a lap: any lap before the click held the tone
    const xtest::Capture cleared = screen.capture(window);
    EXPECT_LE(changedColumns(empty, cleared), 8) << "only the play head differs from the empty loop";

    screen.askToClose(window);
    EXPECT_EQ(looper.wait(20s), 0) << looper.err();
    const Recording take = readRecording(file);
    ASSERT_GT(take.left.size(), static_cast<std::size_t>(8 * kRate)) << "the take is complete";
    EXPECT_LT(headerBytes(take), 4096u);
    const auto loud = [](float s) { return std::fabs(s) > 0.05f; };
    const auto lastSecond = take.left.end() - 4 * kRate;
    EXPECT_TRUE(std::any_of(take.left.begin(), lastSecond, loud)) << "the loop played the tone before";
    EXPECT_FALSE(std::any_of(lastSecond, take.left.end(), loud)) << "after the click, silence";
}

}  // namespace
