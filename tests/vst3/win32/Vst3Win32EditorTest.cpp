// The Win64 VST 3 editor as a Windows host shows it: the view made by createView and attached to a
// top-level window of the test's own ("HWND"), a phrase played and the child window's pixels read back
// from the screen, and a click posted at the Reverse button, which must do what key 48 does at the next
// block's start. The pictures are written as BMP files beside the test program.
//
// Runs under Wine on an X server (the Windows stage starts Xvfb); without a display it skips, unless
// VORNELIO_WINE_DISPLAY_REQUIRED is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "editor/Layout.h"
#include "instrument/DisplaySnapshot.h"
#include "instrument/ParameterList.h"
#include "loop/KeyMap.h"
#include "programs/ProgramBank.h"
#include "support/Vst3Frame.h"
#include "support/Vst3Host.h"
#include "support/WindowTesting.h"

namespace vst3test {
namespace {

using namespace vst3;
using namespace std::chrono_literals;
using vornelio::editor::Rect;
using wintest::capture;
using wintest::Picture;

constexpr double kRate = 44100.0;
constexpr std::int32_t kBlock = 441;
constexpr int kLoopSeconds = 2;

std::string outputPath(const char* name) { return std::string(VORNELIO_TEST_OUTPUT_DIR) + "/" + name; }

// The columns of the rectangle (counted from its left) where two pictures differ.
std::vector<int> changedColumns(const Picture& a, const Picture& b, const Rect& r) {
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

const vornelio::editor::Control* controlFor(const vornelio::editor::Layout& layout,
                                            vornelio::editor::Action action) {
    for (const vornelio::editor::Control& c : layout.controls) {
        if (c.action == action) {
            return &c;
        }
    }
    return nullptr;
}

// Two instances played block for block with the same sine and the same parameter changes: `shown` has
// the editor open, `heard` gets, in place of the editor's click, key 48 at the block's start.
class Pair {
public:
    Pair() : shown(shownHost), heard(heardHost) {}
    bool start() { return shown.start(1, kRate, kMono, kBlock) && heard.start(1, kRate, kMono, kBlock); }
    // One block; whether both played the same samples.
    bool play(const ParameterChanges& changes = {}, bool keyToHeard = false) {
        std::vector<float> input(kBlock);
        for (std::int32_t i = 0; i < kBlock; ++i) {
            input[i] =
                0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * (played + i) / kRate));
        }
        EventList none, key;
        if (keyToHeard) {
            key.noteOn(0, 48, 0.8f);
        }
        ParameterChanges c1 = changes, c2 = changes;
        last = shown.play({input}, kBlock, none, c1);
        const Output other = heard.play({input}, kBlock, key, c2);
        played += kBlock;
        return last.left == other.left && last.right == other.right;
    }

    TestHost shownHost, heardHost;
    Vst3Instance shown, heard;
    Output last;
    std::int64_t played = 0;
};

TEST(Vst3Win32Editor, AttachesToTheHostsWindowShowsTheLoopAndTakesAClick) {
    wintest::ParentWindow parent(vornelio::editor::kLogicalWidth, vornelio::editor::kLogicalHeight);
    if (parent.handle() == nullptr) {
        ASSERT_FALSE(wintest::displayRequired()) << "no window could be made (no display?)";
        GTEST_SKIP() << "no display to make windows on";
    }
    Pair pair;
    ASSERT_TRUE(pair.start());
    IPlugView* view = pair.shown.controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, vornelio::editor::kLogicalWidth);
    EXPECT_EQ(size.bottom, vornelio::editor::kLogicalHeight);
    EditorFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(parent.handle(), "HWND"), kResultOk);

    HWND child = GetWindow(parent.handle(), GW_CHILD);
    ASSERT_NE(child, nullptr) << "no window was embedded in the host's";
    EXPECT_EQ(GetParent(child), parent.handle());
    EXPECT_TRUE(IsWindowVisible(child));
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);

    // ---- A phrase: a new loop of two seconds, the pedal down for its first second ----
    const vornelio::editor::Layout layout = vornelio::editor::makeLayout(vornelio::kNumMusicalParams);
    const Rect& wave = layout.waveform;
    const Rect plot = wave.inset(10, 22);
    ASSERT_TRUE(pair.play());
    frame.pump(150ms);
    const Picture silent = capture(child);
    EXPECT_TRUE(silent.writeBmp(outputPath("vst3-win32-editor-empty.bmp")));
    const ParamID newLoop = pair.shown.mapped(0, 127);
    const ParamID pedal = pair.shown.mapped(0, 64);
    const std::int64_t loopStart = pair.played;
    ParameterChanges start;
    start.point(newLoop, 0, kLoopSeconds / 127.0).point(pedal, 1, 1.0);
    ASSERT_TRUE(pair.play(start));
    while (pair.played < loopStart + 99 * kBlock) {
        ASSERT_TRUE(pair.play());
    }
    ParameterChanges stop;
    stop.point(pedal, 0, 0.0);
    ASSERT_TRUE(pair.play(stop));
    auto playTo = [&](double fraction) {
        while (pair.played < loopStart + static_cast<std::int64_t>(fraction * kLoopSeconds * kRate)) {
            if (!pair.play()) {
                return false;
            }
        }
        frame.pump(150ms);  // a few of the window's timer ticks: it reads the snapshot and paints
        return true;
    };
    ASSERT_TRUE(playTo(0.55));
    const Picture early = capture(child);
    ASSERT_EQ(early.width, size.right);
    EXPECT_TRUE(early.writeBmp(outputPath("vst3-win32-editor-playing.bmp")));
    // The recorded half of the loop is drawn as a band about the centre line; beyond it only the line is
    // (and the play head). A row a tenth of the plot above the centre crosses the band.
    const int row = static_cast<int>(plot.centreY() - 0.1f * plot.h);
    const std::uint32_t background = silent.at(static_cast<int>(plot.x + 0.9f * plot.w), row);
    auto inked = [&](const Picture& p, float from, float to) {
        int n = 0;
        for (int x = static_cast<int>(plot.x + from * plot.w); x < static_cast<int>(plot.x + to * plot.w);
             ++x) {
            n += p.at(x, row) != background ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(inked(silent, 0.05f, 0.45f), 0) << "a waveform before anything was recorded";
    EXPECT_GT(inked(early, 0.05f, 0.45f), 0.9 * 0.4 * plot.w) << "no waveform where the loop has sound";
    EXPECT_EQ(inked(early, 0.6f, 0.95f), 0) << "a waveform where the loop is silent";

    // ---- The play head moves: only the columns around its two places change ----
    // (above the position's text at the bottom of the frame; the head carries a tab of some 18 units on the
    // side it plays towards).
    ASSERT_TRUE(playTo(0.8));
    const Picture later = capture(child);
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

    // ---- A click on Reverse, in the next lap where the loop plays the phrase ----
    ASSERT_TRUE(playTo(1.1));
    const vornelio::LoopKey* key = vornelio::findLoopKey(48);
    ASSERT_NE(key, nullptr);
    const vornelio::editor::Control* reverse = controlFor(
        layout,
        {vornelio::editor::ActionKind::loopKey, static_cast<std::int32_t>(key - vornelio::kLoopKeys)});
    ASSERT_NE(reverse, nullptr);
    const LPARAM at =
        MAKELPARAM(static_cast<int>(reverse->rect.centreX()), static_cast<int>(reverse->rect.centreY()));
    PostMessageW(child, WM_MOUSEMOVE, 0, at);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(child, WM_LBUTTONUP, 0, at);
    frame.pump(100ms);
    ASSERT_TRUE(pair.play({}, true)) << "the click did not do what key 48 at the block's start does";
    float loudest = 0.0f;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pair.play());
        for (float v : pair.last.left) {
            loudest = std::max(loudest, std::abs(v));
        }
    }
    EXPECT_GT(loudest, 0.1f) << "the loop was silent where the click reversed it";

    // ---- A drag down Feedback: one edit for the host's handler ----
    const vornelio::editor::Control* feedback =
        controlFor(layout, {vornelio::editor::ActionKind::parameter, vornelio::kFeedback});
    ASSERT_NE(feedback, nullptr);
    const int fx = static_cast<int>(feedback->rect.centreX());
    const int fy = static_cast<int>(feedback->rect.centreY());
    pair.shownHost.edits.clear();
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fx, fy));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(fx, fy + 20));
    PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(fx, fy + 40));
    PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(fx, fy + 40));
    frame.pump(100ms);
    const std::vector<TestHost::Edit>& edits = pair.shownHost.edits;
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().kind, 'b');
    EXPECT_EQ(edits.back().kind, 'e');
    EXPECT_EQ(edits[edits.size() - 2].kind, 'p');
    EXPECT_NEAR(edits[edits.size() - 2].value, 0.95 - 40 / 160.0, 1e-6);
    for (const TestHost::Edit& edit : edits) {
        EXPECT_EQ(edit.id, static_cast<ParamID>(vornelio::kFeedback));
    }
    frame.pump(150ms);
    EXPECT_TRUE(capture(child).writeBmp(outputPath("vst3-win32-editor-reversed.bmp")));

    // ---- Removed: the child goes, and the host's reference is the last ----
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(GetWindow(parent.handle(), GW_CHILD), nullptr);
    view->setFrame(nullptr);
    EXPECT_EQ(frame.heldReferences(), 0);
    EXPECT_EQ(view->release(), 0u);
}

}  // namespace
}  // namespace vst3test
