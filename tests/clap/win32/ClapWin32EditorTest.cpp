// The Win64 CLAP editor as a Windows host shows it: the test makes a top-level window of its own, embeds
// the plug-in's clap.gui window in it in the host's order, plays a phrase, and reads the child window's
// pixels back from the screen. A click posted at the Reverse button reverses the loop, which the output
// proves against a second instance that got key 48 at the same block's start, and a drag on Feedback
// reaches the host as a gesture. The pictures are written as BMP files beside the test program.
//
// Runs under Wine on an X server (the Windows stage starts Xvfb); without a display it skips, unless
// VORNELIO_WINE_DISPLAY_REQUIRED is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "clap/ClapGui.h"
#include "editor/Layout.h"
#include "instrument/DisplaySnapshot.h"
#include "loop/KeyMap.h"
#include "support/ClapHost.h"
#include "support/WindowTesting.h"

namespace {

using namespace clap;
using claptest::ClapInstance;
using claptest::EventList;
using claptest::TestHost;
using wintest::capture;
using wintest::Picture;
using wintest::pump;

constexpr double kRate = 44100.0;
constexpr std::uint32_t kBlock = 441;  // 100 blocks a second
constexpr std::uint32_t kLoopSeconds = 4;

std::string outputPath(const char* name) { return std::string(VORNELIO_TEST_OUTPUT_DIR) + "/" + name; }

// The colour that most pixels of the rectangle have: the waveform area's background.
std::uint32_t commonColour(const Picture& p, const vornelio::editor::Rect& r) {
    std::map<std::uint32_t, int> counts;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.bottom()); ++y) {
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.right()); ++x) {
            ++counts[p.at(x, y)];
        }
    }
    std::uint32_t best = 0;
    int most = -1;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            best = colour;
            most = count;
        }
    }
    return best;
}

// How many pixels of each column of the rectangle are not `background`.
std::vector<int> inkPerColumn(const Picture& p, const vornelio::editor::Rect& r, std::uint32_t background) {
    std::vector<int> ink;
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.right()); ++x) {
        int n = 0;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.bottom()); ++y) {
            n += p.at(x, y) != background ? 1 : 0;
        }
        ink.push_back(n);
    }
    return ink;
}

// The columns (counted from the rectangle's left) where two pictures differ inside the rectangle.
std::vector<int> changedColumns(const Picture& a, const Picture& b, const vornelio::editor::Rect& r) {
    std::vector<int> columns;
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.right()); ++x) {
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.bottom()); ++y) {
            if (a.at(x, y) != b.at(x, y)) {
                columns.push_back(x - static_cast<int>(r.x));
                break;
            }
        }
    }
    return columns;
}

// Two instances played block for block with the same input and events: `shown` has the editor open,
// `heard` is the reference that gets, in place of the editor's clicks, the keys at the block's start.
class Session {
public:
    Session() : shown_(shownHost_, claptest::kMonoId), heard_(heardHost_, claptest::kMonoId) {}

    ClapInstance& shown() { return shown_; }
    bool activate() { return shown_.activate(kRate, kBlock) && heard_.activate(kRate, kBlock); }
    std::uint32_t played() const { return played_; }

    // One block of a 220 Hz sine at half scale; `events` for both, `heardOnly` for the reference alone
    // (after them). Returns whether both outputs are the same samples.
    bool play(const EventList& events, const EventList& heardOnly = {}) {
        std::vector<float> input(kBlock);
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            input[i] =
                0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * (played_ + i) / kRate));
        }
        EventList both;
        copyInto(events, both);
        copyInto(heardOnly, both);
        last_ = shown_.play({input}, kBlock, events);
        const claptest::Output b = heard_.play({input}, kBlock, both);
        played_ += kBlock;
        return last_.left == b.left && last_.right == b.right;
    }
    // The editor's instance's output of the last block.
    const claptest::Output& last() const { return last_; }

private:
    static void copyInto(const EventList& from, EventList& to) {
        const clap_input_events_t* list = from.list();
        for (std::uint32_t i = 0; i < list->size(list); ++i) {
            const clap_event_header_t* header = list->get(list, i);
            to.raw(header, header->size);
        }
    }

    TestHost shownHost_, heardHost_;
    ClapInstance shown_, heard_;
    claptest::Output last_;
    std::uint32_t played_ = 0;
};

TEST(ClapWin32Editor, EmbedsInTheHostsWindowShowsTheLoopAndTakesClicksAndDrags) {
    // ---- The host's window ----
    wintest::ParentWindow parent(vornelio::editor::kLogicalWidth, vornelio::editor::kLogicalHeight);
    if (parent.handle() == nullptr) {
        ASSERT_FALSE(wintest::displayRequired()) << "no window could be made (no display?)";
        GTEST_SKIP() << "no display to make windows on";
    }

    Session session;
    ClapInstance& instance = session.shown();
    const clap_plugin_t* plugin = instance.plugin();
    ASSERT_NE(plugin, nullptr);
    const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr) << "the Win64 module offers no clap.gui";

    // Embedded win32 only.
    EXPECT_TRUE(gui->is_api_supported(plugin, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_WIN32, true));
    EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(plugin, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->create(plugin, CLAP_WINDOW_API_X11, false));

    // ---- The host's order: create, set_scale, can_resize, get_size, set_parent, show ----
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->set_scale(plugin, 1.5));
    ASSERT_TRUE(gui->get_size(plugin, &width, &height));
    EXPECT_EQ(width, 1080u);
    EXPECT_EQ(height, 540u);
    ASSERT_TRUE(gui->set_scale(plugin, 1.0));
    gui->can_resize(plugin);
    ASSERT_TRUE(gui->get_size(plugin, &width, &height));
    ASSERT_EQ(width, static_cast<std::uint32_t>(vornelio::editor::kLogicalWidth));
    ASSERT_EQ(height, static_cast<std::uint32_t>(vornelio::editor::kLogicalHeight));
    clap_window_t window{};
    window.api = CLAP_WINDOW_API_WIN32;
    window.win32 = parent.handle();
    ASSERT_TRUE(gui->set_parent(plugin, &window));
    ASSERT_TRUE(gui->show(plugin));
    ASSERT_TRUE(session.activate());

    HWND child = GetWindow(parent.handle(), GW_CHILD);
    ASSERT_NE(child, nullptr) << "no window was embedded in the host's";
    EXPECT_EQ(GetParent(child), parent.handle());
    EXPECT_NE(GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_TRUE(IsWindowVisible(child));
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, static_cast<LONG>(width));
    EXPECT_EQ(client.bottom, static_cast<LONG>(height));

    // ---- A phrase: the pedal down for the first second of the 4-second loop ----
    const vornelio::editor::Layout layout =
        vornelio::editor::makeLayout(static_cast<std::int32_t>(instance.params()->count(plugin)));
    const vornelio::editor::Rect& wave = layout.waveform;
    // The loop is drawn across the plot inside the waveform's frame, 10 units in from its sides; the
    // play head stands in the middle of its column.
    const vornelio::editor::Rect plot = wave.inset(10, 22);
    ASSERT_TRUE(session.play(EventList().midi(0, 0xB0, 64, 127)));
    while (session.played() < 100 * kBlock) {
        ASSERT_TRUE(session.play({}));
    }
    ASSERT_TRUE(session.play(EventList().midi(0, 0xB0, 64, 0)));
    // On to 55 % of the loop, where both the play head and the silence after the phrase are to be seen.
    auto playTo = [&](double fraction) {
        while (session.played() < static_cast<std::uint32_t>(fraction * kLoopSeconds * kRate)) {
            if (!session.play({})) {
                return false;
            }
        }
        pump(150);  // a few of the editor's timer ticks: it reads the snapshot and paints
        return true;
    };
    ASSERT_TRUE(playTo(0.55));
    const Picture early = capture(child);
    ASSERT_EQ(early.width, static_cast<int>(width));
    EXPECT_TRUE(early.writeBmp(outputPath("clap-win32-editor-playing.bmp")));

    // The waveform: tall where the phrase was recorded (the first quarter), empty after it.
    const std::uint32_t background = commonColour(early, wave);
    const std::vector<int> ink = inkPerColumn(early, plot, background);
    const int quarter = static_cast<int>(ink.size()) / 4;
    auto mean = [&](int from, int to) {
        double sum = 0;
        for (int x = from; x < to; ++x) {
            sum += ink[x];
        }
        return sum / (to - from);
    };
    EXPECT_GT(mean(quarter / 8, quarter * 7 / 8), 0.3 * plot.h) << "no waveform where the loop has sound";
    EXPECT_LT(mean(quarter * 5 / 4, quarter * 2), 0.1 * plot.h) << "a waveform where the loop is silent";

    // ---- The play head moves: between two pictures, only the columns around its two places change ----
    // (above the position's text at the bottom of the frame; the head carries a tab of some 18 units on the
    // side it plays towards).
    ASSERT_TRUE(playTo(0.8));
    const Picture later = capture(child);
    EXPECT_TRUE(later.writeBmp(outputPath("clap-win32-editor-later.bmp")));
    const std::vector<int> changed = changedColumns(early, later, {wave.x, wave.y, wave.w, wave.h - 22});
    ASSERT_FALSE(changed.empty()) << "the play head did not move";
    const double column = plot.w / vornelio::kOverviewColumns;
    bool nearEarly = false, nearLater = false;
    for (int c : changed) {
        const double x = wave.x + c;
        auto nearHead = [&](double fraction) {
            const double head = plot.x + fraction * plot.w;
            return x >= head - column - 2 && x <= head + column + 22;
        };
        EXPECT_TRUE(nearHead(0.55) || nearHead(0.8)) << "x " << x << " changed, away from the play head";
        nearEarly = nearEarly || nearHead(0.55);
        nearLater = nearLater || nearHead(0.8);
    }
    EXPECT_TRUE(nearEarly && nearLater);

    // ---- A click on Reverse: the editor's key reaches the next block's start ----
    // Clicked in the next lap, 10 % in, where the loop plays the phrase: had the click gone astray, the
    // two instances would play it in opposite directions.
    ASSERT_TRUE(playTo(1.1));
    const vornelio::LoopKey* reverse = vornelio::findLoopKey(48);
    ASSERT_NE(reverse, nullptr);
    const vornelio::editor::Control* button = nullptr;
    for (const vornelio::editor::Control& c : layout.controls) {
        if (c.action.kind == vornelio::editor::ActionKind::loopKey &&
            c.action.index == static_cast<std::int32_t>(reverse - vornelio::kLoopKeys)) {
            button = &c;
        }
    }
    ASSERT_NE(button, nullptr);
    const LPARAM at =
        MAKELPARAM(static_cast<int>(button->rect.centreX()), static_cast<int>(button->rect.centreY()));
    PostMessageW(child, WM_MOUSEMOVE, 0, at);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(child, WM_LBUTTONUP, 0, at);
    pump(100);
    ASSERT_TRUE(session.play({}, EventList().note(0, 48, 0.8)))
        << "the click did not do what key 48 at the block's start does";
    float loudest = 0.0f;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(session.play({}));
        for (float v : session.last().left) {
            loudest = std::max(loudest, std::abs(v));
        }
    }
    EXPECT_GT(loudest, 0.1f) << "the loop was silent where the click reversed it";
    pump(150);
    EXPECT_TRUE(capture(child).writeBmp(outputPath("clap-win32-editor-reversed.bmp")));

    // ---- A drag down Feedback's control: the edit applies, and the host hears it as one gesture ----
    const vornelio::editor::Control* feedback = nullptr;
    for (const vornelio::editor::Control& c : layout.controls) {
        if (c.action == vornelio::editor::Action{vornelio::editor::ActionKind::parameter, 0}) {
            feedback = &c;
        }
    }
    ASSERT_NE(feedback, nullptr);
    const double before = instance.value(0);
    const int fx = static_cast<int>(feedback->rect.centreX());
    const int fy = static_cast<int>(feedback->rect.centreY());
    instance.outputEvents.clear();
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fx, fy));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(fx, fy + 20));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(fx, fy + 40));
    PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(fx, fy + 40));
    pump(100);
    ASSERT_TRUE(session.play({}));
    const double dragged = before - 40 / 160.0;  // a drag over 160 units spans the whole range
    EXPECT_NEAR(instance.value(0), dragged, 1e-4);
    std::vector<std::uint16_t> types;
    for (const std::vector<std::uint8_t>& bytes : instance.outputEvents) {
        clap_event_header_t header;
        ASSERT_GE(bytes.size(), sizeof(header));
        std::memcpy(&header, bytes.data(), sizeof(header));
        types.push_back(header.type);
        if (header.type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value_t value;
            ASSERT_EQ(bytes.size(), sizeof(value));
            std::memcpy(&value, bytes.data(), sizeof(value));
            EXPECT_EQ(value.param_id, 0u);
            EXPECT_LE(value.value, before);
            EXPECT_GE(value.value, dragged - 1e-4);
        } else if (header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                   header.type == CLAP_EVENT_PARAM_GESTURE_END) {
            clap_event_param_gesture_t gesture;
            ASSERT_EQ(bytes.size(), sizeof(gesture));
            std::memcpy(&gesture, bytes.data(), sizeof(gesture));
            EXPECT_EQ(gesture.param_id, 0u);
        }
    }
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(types.back(), CLAP_EVENT_PARAM_GESTURE_END);
    for (std::size_t i = 1; i + 1 < types.size(); ++i) {
        EXPECT_EQ(types[i], CLAP_EVENT_PARAM_VALUE) << "event " << i;
    }

    // ---- Hidden and destroyed: the host's window stays, the editor's goes ----
    EXPECT_TRUE(gui->hide(plugin));
    EXPECT_FALSE(IsWindowVisible(child));
    gui->destroy(plugin);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(IsWindow(parent.handle()));
    EXPECT_EQ(GetWindow(parent.handle(), GW_CHILD), nullptr);

    // ---- Once more, in a window that the host closes before it destroys the editor ----
    wintest::ParentWindow second(vornelio::editor::kLogicalWidth, vornelio::editor::kLogicalHeight);
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_WIN32, false));
    window.win32 = second.handle();
    ASSERT_TRUE(gui->set_parent(plugin, &window));
    ASSERT_TRUE(gui->show(plugin));
    pump(50);
    EXPECT_NE(GetWindow(second.handle(), GW_CHILD), nullptr);
    second.close();
    pump(50);
    gui->destroy(plugin);
    EXPECT_TRUE(session.play({}));
}

}  // namespace
