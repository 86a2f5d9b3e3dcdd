// The editor's Win32 child window in a host's window: it embeds at the scale's size and goes with its
// object, turns the mouse into the editor's calls in logical coordinates, and repaints from its own timer
// only when the editor changed. Needs a display (under Wine, an X server); skips without one unless the
// stage requires it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/Editor.h"
#include "editor/Win32Window.h"
#include "loop/KeyMap.h"
#include "support/WindowTesting.h"

#include <windowsx.h>

namespace {

using namespace vornelio::editor;

// The editor's owner, recording every call in order.
class RecordingHost final : public EditorHost {
public:
    struct Call {
        std::string what;  // "midi", "begin", "set", "end"
        int a = 0, b = 0;
        float value = 0.0f;
    };
    std::vector<Call> calls;
    float values[3] = {0.5f, 0.5f, 0.5f};

    bool sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t) override {
        calls.push_back({"midi", status, data1});
        return true;
    }
    void beginEdit(std::int32_t index) override { calls.push_back({"begin", index}); }
    void setParameter(std::int32_t index, float value) override {
        calls.push_back({"set", index, 0, value});
        values[index] = value;
    }
    void endEdit(std::int32_t index) override { calls.push_back({"end", index}); }
    std::int32_t parameterCount() const override { return 3; }
    std::string parameterName(std::int32_t index) const override {
        return std::string(1, static_cast<char>('A' + index));
    }
    float parameterDefault(std::int32_t) const override { return 0.25f; }
    std::string parameterText(std::int32_t, float value) const override { return std::to_string(value); }
    std::int32_t parameterSteps(std::int32_t) const override { return 0; }
    float parameterValue(std::int32_t index) const override { return values[index]; }
};

class Win32WindowTest : public ::testing::Test {
protected:
    // Not a whole number, so that a pixel is never a logical unit by chance; the window fits the
    // stage's screen.
    static constexpr double kScale = 1.25;

    void SetUp() override {
        snapshot_.loopLength = snapshot_.loopFrames = 4 * 44100;
        snapshot_.parameterCount = 3;
        editor_.update(snapshot_);
        if (parent_.handle() == nullptr) {
            ASSERT_FALSE(wintest::displayRequired()) << "no window could be made (no display?)";
            GTEST_SKIP() << "no display to make windows on";
        }
        window_ = Win32Window::create(parent_.handle(), editor_, kScale, [this] {
            ++ticks_;
            editor_.update(snapshot_);
        });
        ASSERT_NE(window_, nullptr);
        window_->show();
        wintest::pump(50);
        host_.calls.clear();
    }

    // A control's centre in the window's pixels.
    LPARAM at(const Action& action, double dx = 0, double dy = 0) const {
        for (const Control& c : editor_.layout().controls) {
            if (c.action == action) {
                return MAKELPARAM(static_cast<int>((c.rect.centreX() + dx) * kScale),
                                  static_cast<int>((c.rect.centreY() + dy) * kScale));
            }
        }
        ADD_FAILURE() << "no control for the action";
        return 0;
    }
    void post(UINT message, WPARAM keys, LPARAM where) {
        PostMessageW(window_->handle(), message, keys, where);
        wintest::pump(10);
    }
    // The value of the last edit, after checking that the calls were one gesture on `index`.
    float gestureValue(std::int32_t index) {
        EXPECT_GE(host_.calls.size(), 3u);
        if (host_.calls.size() < 3) {
            return -1;
        }
        EXPECT_EQ(host_.calls.front().what, "begin");
        EXPECT_EQ(host_.calls.back().what, "end");
        for (const auto& call : host_.calls) {
            EXPECT_EQ(call.a, index) << call.what;
        }
        const float value = host_.calls[host_.calls.size() - 2].value;
        host_.calls.clear();
        return value;
    }

    RecordingHost host_;
    Editor editor_{host_};
    vornelio::DisplaySnapshot snapshot_;
    wintest::ParentWindow parent_{static_cast<int>(kLogicalWidth * kScale),
                                  static_cast<int>(kLogicalHeight* kScale)};
    std::unique_ptr<Win32Window> window_;
    int ticks_ = 0;
};

TEST_F(Win32WindowTest, EmbedsAsAChildAtTheScalesSizeAndGoesWithItsObject) {
    HWND child = window_->handle();
    EXPECT_EQ(GetParent(child), parent_.handle());
    EXPECT_NE(GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_TRUE(IsWindowVisible(child));
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 900);
    EXPECT_EQ(client.bottom, 450);

    // What the screen shows is the picture drawn.
    const wintest::Picture shown = wintest::capture(child);
    ASSERT_EQ(shown.width, window_->surface().width());
    int differing = 0;
    for (int y = 0; y < shown.height; y += 7) {
        for (int x = 0; x < shown.width; x += 7) {
            differing +=
                shown.at(x, y) != (window_->surface().pixels()[y * shown.width + x] & 0xFFFFFF) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(shown.writeBmp(VORNELIO_TEST_OUTPUT_DIR "/editor-win32-window.bmp"));

    ASSERT_TRUE(window_->setScale(1.5));
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 1080);
    EXPECT_EQ(client.bottom, 540);
    EXPECT_EQ(window_->surface().width(), 1080);

    window_->hide();
    EXPECT_FALSE(IsWindowVisible(child));
    window_.reset();
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(IsWindow(parent_.handle()));
}

// A host may close its window before it destroys the editor: the child goes with it, mid-drag too, and
// the object stays harmless until it goes.
TEST_F(Win32WindowTest, GoesWithTheHostsWindowWhenThatCloses) {
    post(WM_LBUTTONDOWN, MK_LBUTTON, at(Action{ActionKind::parameter, 0}));
    ASSERT_EQ(host_.calls.size(), 1u);
    HWND child = window_->handle();
    parent_.close();
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(window_->handle(), nullptr);
    ASSERT_FALSE(host_.calls.empty());
    EXPECT_EQ(host_.calls.back().what, "end") << "the drag's gesture was left open";
    window_->show();
    window_->tick();
    EXPECT_TRUE(window_->setScale(1.0));
    EXPECT_FALSE(window_->setParent(GetDesktopWindow()));
    window_.reset();
}

TEST_F(Win32WindowTest, MouseInputReachesTheEditorInLogicalCoordinates) {
    // A click on Reverse sends its key.
    const vornelio::LoopKey* reverse = vornelio::findLoopKey(48);
    const Action reverseKey{ActionKind::loopKey, static_cast<std::int32_t>(reverse - vornelio::kLoopKeys)};
    post(WM_LBUTTONDOWN, MK_LBUTTON, at(reverseKey));
    post(WM_LBUTTONUP, 0, at(reverseKey));
    ASSERT_FALSE(host_.calls.empty());
    EXPECT_EQ(host_.calls.front().what, "midi");
    EXPECT_EQ(host_.calls.front().a, 0x90);
    EXPECT_EQ(host_.calls.front().b, 48);
    host_.calls.clear();

    // Drags up by 16 logical units (20 pixels): a tenth of the full range, a hundredth with Shift (or
    // Control); the window's scale is taken out.
    struct Drag {
        WPARAM keys;
        float change;
    };
    for (const Drag& drag : {Drag{0, 16 / Editor::kDragPixels}, Drag{MK_SHIFT, 1.6f / Editor::kDragPixels},
                             Drag{MK_CONTROL, 1.6f / Editor::kDragPixels}}) {
        SCOPED_TRACE(drag.keys);
        const Action feedback{ActionKind::parameter, 0};
        const float before = host_.values[0];
        post(WM_LBUTTONDOWN, MK_LBUTTON | drag.keys, at(feedback));
        post(WM_MOUSEMOVE, MK_LBUTTON | drag.keys, at(feedback, 0, -16));
        post(WM_LBUTTONUP, drag.keys, at(feedback, 0, -16));
        EXPECT_NEAR(gestureValue(0), before + drag.change, 1e-3);
    }

    // A double-click on a value sets its default, as one gesture and no drag; on a button it is two
    // presses.
    const Action second{ActionKind::parameter, 1};
    post(WM_LBUTTONDOWN, MK_LBUTTON, at(second));
    post(WM_LBUTTONUP, 0, at(second));
    post(WM_LBUTTONDBLCLK, MK_LBUTTON, at(second));
    post(WM_LBUTTONUP, 0, at(second));
    EXPECT_FLOAT_EQ(gestureValue(1), 0.25f);
    post(WM_LBUTTONDOWN, MK_LBUTTON, at(reverseKey));
    post(WM_LBUTTONUP, 0, at(reverseKey));
    post(WM_LBUTTONDBLCLK, MK_LBUTTON, at(reverseKey));
    post(WM_LBUTTONUP, 0, at(reverseKey));
    ASSERT_EQ(host_.calls.size(), 2u);
    for (const auto& call : host_.calls) {
        EXPECT_EQ(call.what, "midi");
        EXPECT_EQ(call.b, 48);
    }
    host_.calls.clear();

    // The wheel, whose position comes in screen coordinates: one notch up over the third control.
    const Action third{ActionKind::parameter, 2};
    POINT p{GET_X_LPARAM(at(third)), GET_Y_LPARAM(at(third))};
    ClientToScreen(window_->handle(), &p);
    const float before = host_.values[2];
    post(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(p.x, p.y));
    EXPECT_GT(gestureValue(2), before);

    // A drag whose capture another window takes ends its gesture there.
    post(WM_LBUTTONDOWN, MK_LBUTTON, at(Action{ActionKind::parameter, 0}));
    ASSERT_EQ(host_.calls.size(), 1u);
    SetCapture(parent_.handle());
    wintest::pump(10);
    ReleaseCapture();
    ASSERT_FALSE(host_.calls.empty());
    EXPECT_EQ(host_.calls.back().what, "end");
}

TEST_F(Win32WindowTest, ItsTimerRepaintsOnlyWhenTheEditorChanged) {
    HWND child = window_->handle();
    ticks_ = 0;
    wintest::pump(500);
    // The timer runs by itself at its period (25 ms: 20 in half a second at most).
    EXPECT_GE(ticks_, 3);
    EXPECT_LE(ticks_, 21);

    // Nothing changed: a tick asks for no paint.
    ValidateRect(child, nullptr);
    window_->tick();
    EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));

    // The play position moved: the tick draws it and asks for a paint.
    snapshot_.serial += 1;
    snapshot_.playPos = snapshot_.loopLength / 2;
    const std::vector<std::uint32_t> before(window_->surface().pixels(),
                                            window_->surface().pixels() + 900 * 450);
    window_->tick();
    EXPECT_TRUE(GetUpdateRect(child, nullptr, FALSE));
    EXPECT_NE(before, std::vector<std::uint32_t>(window_->surface().pixels(),
                                                 window_->surface().pixels() + 900 * 450));
}

}  // namespace
