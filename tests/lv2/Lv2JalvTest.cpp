// The bundle's user interface in a real host: jalv.gtk3 (Debian's jalv) runs the plug-in as a JACK client
// on a private server of the dummy driver and shows its UI on an X server of the test's own, as suil
// embeds an X11 UI in GTK. A test client plays a phrase with the pedal into it; the UI's window, read
// back from the screen, changes as the play head moves over the recorded loop.
// gtest before Xlib, whose macros (None) its names would meet.
#include <gtest/gtest.h>
// Then the rest.
#include <X11/Xlib.h>
#include <jack/jack.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/Layout.h"
#include "instrument/ParameterList.h"
#include "support/LiveSession.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

namespace {

using namespace std::chrono_literals;
using namespace livetest;
namespace editor = vornelio::editor;

// The mapped windows of the editor's size under `window`, depth first.
void findEditors(Display* x, Window window, std::vector<Window>& found) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable &&
        attributes.width == editor::kLogicalWidth && attributes.height == editor::kLogicalHeight) {
        found.push_back(window);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            findEditors(x, children[i], found);
        }
        XFree(children);
    }
}

bool connectPorts(const std::string& server, const std::vector<std::pair<std::string, std::string>>& pairs) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(
        "patchbay", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, server.c_str());
    if (client == nullptr) {
        return false;
    }
    bool all = true;
    for (const auto& [from, to] : pairs) {
        all = jack_connect(client, from.c_str(), to.c_str()) == 0 && all;
    }
    jack_client_close(client);
    return all;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A phrase of half a second under the pedal, then nothing: the loop plays it back lap after lap.
Performance phraseUnderThePedal() {
    Performance performance;
    constexpr std::int64_t kStart = 2000, kFrames = 24000;
    performance.audio.assign(kStart, 0.0f);
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        performance.audio.push_back(
            static_cast<float>(0.6 * std::exp(-2.0 * t) * std::sin(2.0 * M_PI * 330.0 * t)));
    }
    performance.midi = {
        {10, {0xB0, 127, 1}}, {500, {0xB0, 64, 127}}, {kStart + kFrames + 200, {0xB0, 64, 0}}};
    performance.frames = kStart + kFrames + 2000;
    return performance;
}

TEST(Lv2Jalv, JalvShowsTheUiAndItsWindowFollowsThePlayHead) {
    if (std::system("command -v jalv.gtk3 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "jalv.gtk3 is not installed (tools/install-deps.sh installs jalv)";
    }
    ScratchFolder folder;
    xtest::XvfbServer x(1280, 800);
    xtest::XScreen screen(x.display());
    JackServer server(folder.path());
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("LV2_PATH", LV2_TEST_PATH, 1);
    setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    ChildProcess jalv({"/usr/bin/jalv.gtk3", "--jack-name=vornelio", "-x",
                       "https://vornelio.example/plugins/VornelioVSTi/mono"},
                      folder.path());
    // jalv's ports appear once it has loaded the plug-in, its window once the UI is up.
    std::vector<Window> editors;
    const bool shown = waitFor(
        [&] {
            editors.clear();
            findEditors(screen.display(), DefaultRootWindow(screen.display()), editors);
            return !editors.empty() || !jalv.running();
        },
        30s);
    ASSERT_TRUE(shown && !editors.empty()) << "no editor window; jalv said:\n" << jalv.out() << jalv.err();
    const Window window = editors.front();

    TestClient player(server.name(), "player", phraseUnderThePedal());
    ASSERT_TRUE(
        connectPorts(server.name(), {{"player:audio", "vornelio:in_1"}, {"player:midi", "vornelio:midi_in"}}))
        << jalv.out() << jalv.err();
    ASSERT_TRUE(player.waitUntilPlayed(60s)) << jalv.out() << jalv.err();
    // The loop plays on; the window shows it within a few of the UI's updates.
    std::this_thread::sleep_for(500ms);
    const xtest::Capture first = screen.capture(window);
    std::this_thread::sleep_for(300ms);
    const xtest::Capture second = screen.capture(window);
    const std::filesystem::path picture = std::filesystem::current_path() / "lv2-ui-jalv.png";
    EXPECT_TRUE(second.writePng(picture.string()));
    EXPECT_GT(second.differences(first, 0, 0, second.width, second.height), 20)
        << "the window did not change as the loop played: " << picture;
    // The loop has sound: the waveform area is not one colour.
    const editor::Layout layout = editor::makeLayout(vornelio::kNumMusicalParams);
    int colours = 0;
    const std::uint32_t background =
        second.at(static_cast<int>(layout.waveform.x + 2), static_cast<int>(layout.waveform.y + 2));
    for (int column = static_cast<int>(layout.waveform.x);
         column < static_cast<int>(layout.waveform.x + layout.waveform.w); column += 3) {
        const int row = static_cast<int>(layout.waveform.y + layout.waveform.h / 2);
        colours += second.at(column, row) != background ? 1 : 0;
    }
    EXPECT_GT(colours, 20) << "no waveform in " << picture;
    jalv.signal(SIGTERM);
    EXPECT_TRUE(jalv.wait(20s).has_value()) << jalv.out() << jalv.err();
}

}  // namespace
