// The VST 3 editor as a Linux host shows it, on an X server of the test's own: the bundle loaded through
// GetPluginFactory, the view made by createView and attached to a frame window of the test's, served by
// the frame's own run loop (the X connection's descriptor and a timer). A phrase is played and the
// window's pixels read back; the pointer clicks and drags through XTest as a player's would.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/Layout.h"
#include "instrument/DisplaySnapshot.h"
#include "instrument/ParameterList.h"
#include "loop/KeyMap.h"
#include "programs/ProgramBank.h"
#include "support/LeaksLeftByDesign.h"
#include "support/Vst3Frame.h"
#include "support/Vst3Host.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

namespace vst3test {
namespace {

using namespace std::chrono_literals;
using namespace vst3;
using vornelio::editor::Action;
using vornelio::editor::ActionKind;
using vornelio::editor::Layout;
using vornelio::editor::Rect;

constexpr double kRate = 44100.0;
constexpr std::int32_t kBlock = 441;  // 10 ms
constexpr int kLoopSeconds = 2;
// 2 x 44100 = 88200. One element is one frame here because the instances are started with kMono,
// so position() and playHeadX() can set frame counts against this length directly.
constexpr std::int64_t kLoopLength = kLoopSeconds * 44100;  // mono elements
constexpr char kX11[] = "X11EmbedWindowID";

// One X server for the whole program.
xtest::XvfbServer& server() {
    // Built on the first call and kept until the program ends, so the tests share its screen and
    // each must destroy the windows it makes there.
    static xtest::XvfbServer xvfb(1600, 1000);
    return xvfb;
}

// Finds the control by comparing whole actions, kind and argument together. A miss is a non-fatal
// failure, since a function that returns a value cannot use ASSERT; the caller then goes on with
// an empty rectangle.
Rect controlRect(const Layout& layout, Action action) {
    for (const auto& control : layout.controls) {
        if (control.action == action) {
            return control.rect;
        }
    }
    ADD_FAILURE() << "no control for the action";
    return {};
}

std::int32_t keyIndex(std::int8_t note) {
    // The pointer difference is the key's index in kLoopKeys, which is what a loopKey action
    // carries in place of the note number. It holds only while findLoopKey returns a pointer into
    // that same table; a note without a key gives -1.
    const vornelio::LoopKey* key = vornelio::findLoopKey(note);
    return key != nullptr ? static_cast<std::int32_t>(key - vornelio::kLoopKeys) : -1;
}

// A block of plucks of a 220 Hz tone, four a second (or silence), from frame `start` of the take on.
harness::Inputs toneBlock(std::int64_t start, bool sounding) {
    std::vector<float> block(kBlock, 0.0f);
    if (sounding) {
        for (std::int32_t i = 0; i < kBlock; ++i) {
            // Time counts from the start of the take and not of the block, so consecutive blocks
            // join without a jump in phase or envelope.
            const double t = static_cast<double>(start + i) / kRate;
            // Each pluck starts at 0.8 and has fallen to 0.8 x exp(-0.5), about 0.49, when fmod
            // restarts it. A quarter of a second holds 55 whole cycles of 220 Hz, so the restart
            // comes at a zero crossing.
            block[i] = static_cast<float>(0.8 * std::exp(-2.0 * std::fmod(t, 0.25)) *
                                          std::sin(2.0 * M_PI * 220.0 * t));
        }
    }
    return {block};
}

// Columns of the rectangle in which at least `share` of the pixels differ between two captures.
std::vector<int> changedColumns(const xtest::Capture& a, const xtest::Capture& b, const Rect& r,
                                double share) {
    std::vector<int> columns;
    // Leaves out the top and bottom pixel rows of the rectangle. The columns returned are x
    // positions in the window, not offsets into the rectangle, so they compare directly with
    // playHeadX().
    const int top = static_cast<int>(r.y) + 1;
    const int height = static_cast<int>(r.h) - 2;
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.right()); ++x) {
        // With a share of 0.2 and a height of 100 a column counts from 20 differing pixels on,
        // which lets a few stray pixels pass.
        if (a.differences(b, x, top, 1, height) >= share * height) {
            columns.push_back(x);
        }
    }
    return columns;
}

// An instance with its editor attached to a frame of the test's, playing; other instances may play the
// same blocks as references.
class Vst3Editor : public testing::Test {
protected:
    void SetUp() override {
        screen_ = std::make_unique<xtest::XScreen>(server().display());
        ::setenv("DISPLAY", server().display().c_str(), 1);
        // The server's name is in DISPLAY by now, ahead of the view that has to reach the same
        // server as window_.
        instance_ = std::make_unique<Vst3Instance>(host_);
        ASSERT_TRUE(instance_->start(1, kRate, kMono, kBlock));
        window_ = screen_->createFrame(vornelio::editor::kLogicalWidth, vornelio::editor::kLogicalHeight);
        view_ = instance_->controller()->createView("editor");
        ASSERT_NE(view_, nullptr);
        ASSERT_EQ(view_->isPlatformTypeSupported(kX11), kResultTrue);
        // The frame has to be set before attached, because the view takes its run loop from it;
        // without one, attached is refused, as the last test of this file shows.
        ASSERT_EQ(view_->setFrame(&frame_), kResultOk);
        ASSERT_EQ(view_->attached(reinterpret_cast<void*>(window_), kX11), kResultOk);
        frame_.pump(100ms);
    }
    void TearDown() override {
        // view_ is null when an assertion in SetUp stopped before createView, since TearDown runs
        // even then, or when a test has released the view itself.
        if (view_ != nullptr) {
            view_->removed();
            EXPECT_TRUE(frame_.watches.empty()) << "removed unregisters the descriptor";
            EXPECT_TRUE(frame_.timers.empty()) << "removed unregisters the timer";
            view_->setFrame(nullptr);
            EXPECT_EQ(view_->release(), 0u) << "the host's reference is the last";
        }
        // Counted after the view's release, so a reference that the view kept on the frame would
        // show here.
        EXPECT_EQ(frame_.heldReferences(), 0);
        // The view goes before the instrument in the usual teardown; the opposite order has a test
        // of its own.
        instance_.reset();
        if (window_ != 0) {
            XDestroyWindow(screen_->display(), window_);
        }
    }

    // One block of the take with `changes` (and no notes), to the instance and the references alike.
    Output block(bool sounding, ParameterChanges changes = {}, const std::vector<Vst3Instance*>& also = {}) {
        EventList none;
        // The references play first and frames_ advances only after all have played, so every
        // instance gets the same input for the same block. Each has its own event list and its own
        // copy of the changes, so no call can alter what the next one is given.
        for (Vst3Instance* other : also) {
            EventList e;
            ParameterChanges c = changes;
            other->play(toneBlock(frames_, sounding), kBlock, e, c);
        }
        Output out = instance_->play(toneBlock(frames_, sounding), kBlock, none, changes);
        frames_ += kBlock;
        return out;
    }
    // A new loop of two seconds (controller 127), one second of the tone recorded into its first half
    // under the pedal, both as the host maps them onto parameter queues.
    void recordPhrase(const std::vector<Vst3Instance*>& also = {}) {
        // These assertions leave only this helper: a test that calls it runs on after a failure
        // here.
        const ParamID newLoop = instance_->mapped(0, 127);
        const ParamID pedal = instance_->mapped(0, 64);
        ASSERT_NE(newLoop, kNoParamId);
        ASSERT_NE(pedal, kNoParamId);
        for (int b = 0; b < 100; ++b) {
            ParameterChanges changes;
            if (b == 0) {
                // The normalized 2/127 is controller value 2, the loop's length in seconds. The
                // pedal goes down one frame later, at offset 1, so that the new loop is in place
                // before recording starts.
                changes.point(newLoop, 0, kLoopSeconds / 127.0).point(pedal, 1, 1.0);
            } else if (b == 99) {
                // The pedal rises at the start of the last block, so the recording runs from frame
                // 1 to frame 99 x 441 = 43659, just under one second.
                changes.point(pedal, 0, 0.0);
            }
            block(true, changes, also);
        }
        // frames_ already stands behind the 100 blocks; stepping back over them gives the frame at
        // which the new loop was asked for.
        loopStart_ = frames_ - 100 * kBlock;
    }
    void playTo(double seconds, const std::vector<Vst3Instance*>& also = {}) {
        // Plays silence in whole blocks and stops at the first block boundary at or past the
        // target. 1.1 s is 48510 frames or 110 blocks, 1.6 s is 70560 frames or 160 blocks, so the
        // tests' targets fall on boundaries.
        const std::int64_t target = loopStart_ + static_cast<std::int64_t>(seconds * kRate);
        while (frames_ < target) {
            block(false, {}, also);
        }
    }
    // The x of a loop position's play head: the middle of its overview column in the plot, which the
    // painter insets by 10 units into the waveform's frame.
    int playHeadX(std::int64_t position) const {
        const Rect plot = layout_.waveform.inset(10.0f, 22.0f);
        // Multiplied before dividing, in 64 bits, since position / kLoopLength alone would be 0
        // throughout the loop. Position 44100, half the loop, gives half of kOverviewColumns.
        const std::int64_t column = position * vornelio::kOverviewColumns / kLoopLength;
        return static_cast<int>(plot.x +
                                (static_cast<double>(column) + 0.5) * plot.w / vornelio::kOverviewColumns);
    }
    std::int64_t position() const { return (frames_ - loopStart_) % kLoopLength; }
    xtest::Capture capture() {
        // Pumping plays no block, so the position stays put while the editor catches up.
        frame_.pump(120ms);  // a few timer periods: the editor draws what it last read
        return screen_->capture(window_);
    }
    std::string picture(const char* name) const { return std::string(::testing::TempDir()) + name; }

    // The order of these members matters: they are destroyed in reverse, so the instance goes
    // before the screen, the frame and the host it was built on.
    TestHost host_;
    EditorFrame frame_;
    std::unique_ptr<xtest::XScreen> screen_;
    std::unique_ptr<Vst3Instance> instance_;
    // One counted reference, held by hand; a test that releases it must set this to null, or
    // TearDown would use a dead object.
    IPlugView* view_ = nullptr;
    Window window_ = 0;
    // In logical units, which equal window pixels only at scale 1; at another scale the
    // coordinates must be multiplied.
    Layout layout_ = vornelio::editor::makeLayout(vornelio::kNumMusicalParams);
    std::int64_t frames_ = 0;
    std::int64_t loopStart_ = 0;
};

TEST_F(Vst3Editor, IsOneChildOfTheHostsWindowOfAFixedSizeOnTheFramesRunLoop) {
    EXPECT_EQ(view_->isPlatformTypeSupported("HWND"), kResultFalse);
    EXPECT_EQ(view_->isPlatformTypeSupported("NSView"), kResultFalse);
    ViewRect size{};
    ASSERT_EQ(view_->getSize(&size), kResultOk);
    EXPECT_EQ(size.right - size.left, vornelio::editor::kLogicalWidth);
    EXPECT_EQ(size.bottom - size.top, vornelio::editor::kLogicalHeight);
    EXPECT_EQ(view_->canResize(), kResultFalse);
    // Asks for 990 by 880 at (10, 20). The answer changes the extents to the fixed size and leaves
    // the left edge where it was.
    ViewRect asked{10, 20, 1000, 900};
    EXPECT_EQ(view_->checkSizeConstraint(&asked), kResultTrue);
    EXPECT_EQ(asked.right - asked.left, vornelio::editor::kLogicalWidth);
    EXPECT_EQ(asked.bottom - asked.top, vornelio::editor::kLogicalHeight);
    EXPECT_EQ(asked.left, 10);
    ViewRect other{0, 0, 800, 400};
    EXPECT_EQ(view_->onSize(&other), kResultFalse);
    EXPECT_EQ(view_->onSize(&size), kResultOk);
    EXPECT_EQ(view_->attached(reinterpret_cast<void*>(window_), kX11), kResultFalse) << "attached already";

    EXPECT_EQ(instance_->controller()->createView("editor"), nullptr) << "one view at a time";
    EXPECT_EQ(instance_->controller()->createView("other"), nullptr);
    // The view's interfaces, and none besides.
    for (const Uid* iid : {&FUnknown::iid, &IPlugView::iid, &IPlugViewContentScaleSupport::iid}) {
        // A successful query adds a reference, given back at once, as TearDown expects its own
        // release to be the last.
        void* found = nullptr;
        ASSERT_EQ(view_->queryInterface(iid->bytes, &found), kResultOk);
        static_cast<FUnknown*>(found)->release();
    }
    // Starts as a non-null value, so that the null found afterwards must have been written by the
    // refusal.
    void* found = reinterpret_cast<void*>(1);
    EXPECT_EQ(view_->queryInterface(IParameterFinder::iid.bytes, &found), kNoInterface);
    EXPECT_EQ(found, nullptr);

    EXPECT_EQ(screen_->children(window_).size(), 1u) << "the editor is one child window of the host's";
    ASSERT_EQ(frame_.watches.size(), 1u) << "the X connection's descriptor";
    EXPECT_EQ(frame_.timers.size(), 1u) << "the redraw timer";
    EXPECT_EQ(host_.timers(), 1) << "the instrument's own timer stays on the handler's run loop";
}

TEST_F(Vst3Editor, ShowsTheWaveformAndTheMovingPlayHead) {
    // A block has to run before the first picture, because blocks publish the snapshots the editor
    // draws from.
    block(false);
    const xtest::Capture silent = capture();
    recordPhrase();
    playTo(1.1);
    const xtest::Capture first = capture();
    const Rect& wave = layout_.waveform;
    // The two areas span 5 to 45 % and 55 to 95 % of the frame's width, keeping clear of its edges
    // and of the middle, where the recorded second ends.
    const Rect sounding{wave.x + wave.w * 0.05f, wave.y, wave.w * 0.4f, wave.h};
    const Rect quiet{wave.x + wave.w * 0.55f, wave.y, wave.w * 0.4f, wave.h};
    EXPECT_GT(changedColumns(silent, first, sounding, 0.2).size(), 0.9 * sounding.w) << "the recorded tone";
    EXPECT_LE(changedColumns(silent, first, quiet, 0.2).size(), 8u)
        << "only the play head where it is silent";

    // No block has been played since the first capture, so this is the position that picture
    // shows.
    const int before = playHeadX(position());
    playTo(1.6);
    const int after = playHeadX(position());
    const xtest::Capture second = capture();
    const std::vector<int> moved = changedColumns(first, second, quiet, 0.2);
    ASSERT_FALSE(moved.empty());
    const auto near = [&](int x) {
        return std::any_of(moved.begin(), moved.end(), [x](int c) { return std::abs(c - x) <= 3; });
    };
    EXPECT_TRUE(near(before)) << "the old play head is gone from x " << before;
    EXPECT_TRUE(near(after)) << "the play head is drawn at x " << after;
    // The reverse check: nothing in the silent half may change except around the two play heads,
    // with one pixel more tolerance than above.
    for (int c : moved) {
        EXPECT_TRUE(std::abs(c - before) <= 4 || std::abs(c - after) <= 4) << "column " << c << " changed";
    }
    EXPECT_TRUE(second.writePng(picture("vst3-editor.png")));
}

TEST_F(Vst3Editor, AClickOnReverseDoesWhatKey48DoesAtTheNextBlock) {
    // Two references: one is given key 48, the other nothing. The second rules out a match that
    // comes about because neither the click nor the key did anything.
    TestHost referenceHost, forwardHost;
    Vst3Instance reference(referenceHost), forward(forwardHost);
    ASSERT_TRUE(reference.start(1, kRate, kMono, kBlock));
    ASSERT_TRUE(forward.start(1, kRate, kMono, kBlock));
    recordPhrase({&reference, &forward});
    playTo(1.6, {&reference, &forward});

    const Rect reverse = controlRect(layout_, {ActionKind::loopKey, keyIndex(48)});
    screen_->click(window_, static_cast<int>(reverse.centreX()), static_cast<int>(reverse.centreY()));
    EXPECT_GT(frame_.pump(200ms), 0) << "the click arrives through the descriptor's handler";

    std::vector<float> heard, expected, unreversed;
    // 150 blocks are 1.5 s. Running backwards from 1.6 s, the head meets the end of the recording
    // near 0.99 s after about 0.61 s, which leaves close to 0.9 s of tone to be heard.
    for (int b = 0; b < 150; ++b) {
        EventList none, key;
        ParameterChanges c1, c2;
        if (b == 0) {
            key.noteOn(0, 48, 0.8f);
        }
        const Output f = forward.play(toneBlock(frames_, false), kBlock, none, c1);
        const Output e = reference.play(toneBlock(frames_, false), kBlock, key, c2);
        const Output h = block(false);
        heard.insert(heard.end(), h.left.begin(), h.left.end());
        expected.insert(expected.end(), e.left.begin(), e.left.end());
        unreversed.insert(unreversed.end(), f.left.begin(), f.left.end());
    }
    // Compared without tolerance: the instances have had identical input so far, and the click
    // must take effect at the very block where the reference gets its note.
    EXPECT_EQ(heard, expected) << "the same samples as key 48 at that block";
    EXPECT_NE(heard, unreversed);
    const auto loud = std::count_if(heard.begin(), heard.end(), [](float s) { return std::fabs(s) > 0.1f; });
    EXPECT_GT(loud, 1000) << "backwards from 1.6 s the tone comes back within the take";

    const xtest::Capture shown = capture();
    EXPECT_NE(shown.at(shown.width - 3, shown.height - 3), 0u) << "the whole window is drawn";
    const char* path = std::getenv("VORNELIO_VST3_EDITOR_PICTURE");
    EXPECT_TRUE(shown.writePng(path != nullptr ? path : picture("vst3-reverse.png")));
}

TEST_F(Vst3Editor, ADragOnFeedbackIsBeginPerformEndOnTheHandlerAndAHostValueShows) {
    recordPhrase();
    const Rect feedback = controlRect(layout_, {ActionKind::parameter, vornelio::kFeedback});
    const int x = static_cast<int>(feedback.centreX());
    const int y = static_cast<int>(feedback.centreY());
    host_.edits.clear();
    screen_->moveTo(window_, x, y);
    screen_->press();
    // Pumping after each move gives the editor the chance to handle it singly; otherwise the moves
    // could arrive together and leave no sequence to check.
    for (int step = 1; step <= 4; ++step) {
        screen_->moveTo(window_, x, y + 10 * step);
        frame_.pump(40ms);
    }
    screen_->release();
    frame_.pump(100ms);

    const std::vector<TestHost::Edit>& edits = host_.edits;
    // At least one value must lie between begin and end. The exact count is left open, since it
    // depends on how the moves are delivered.
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().kind, 'b');
    EXPECT_EQ(edits.back().kind, 'e');
    for (std::size_t i = 0; i < edits.size(); ++i) {
        EXPECT_EQ(edits[i].id, static_cast<ParamID>(vornelio::kFeedback));
        if (i > 0 && i + 1 < edits.size()) {
            EXPECT_EQ(edits[i].kind, 'p');
            EXPECT_GE(edits[i].value, 0.0);
            EXPECT_LE(edits[i].value, 1.0);
            // The first value has only the begin before it, so the comparison starts with the
            // second.
            if (i > 1) {
                EXPECT_LT(edits[i].value, edits[i - 1].value) << "the values in the order dragged";
            }
        }
    }
    // The last entry is the end, so the one before it holds the final value: 0.95 - 0.25 = 0.70,
    // with 160 pixels to the full range.
    const double dragged = edits[edits.size() - 2].value;
    EXPECT_NEAR(dragged, 0.95 - 40 / 160.0, 1e-6) << "40 pixels down from the default";
    EXPECT_NEAR(instance_->controller()->getParamNormalized(vornelio::kFeedback), dragged, 1e-6)
        << "the controller shows the edit";

    // A value the host sets shows in the editor.
    const Rect dry = controlRect(layout_, {ActionKind::parameter, vornelio::kDryMix});
    const xtest::Capture before = capture();
    // No block is played between the two captures, so the new value has to reach the picture
    // without the audio side running.
    ASSERT_EQ(instance_->controller()->setParamNormalized(vornelio::kDryMix, 0.5), kResultOk);
    const xtest::Capture after = capture();
    EXPECT_GT(after.differences(before, static_cast<int>(dry.x), static_cast<int>(dry.y),
                                static_cast<int>(dry.w), static_cast<int>(dry.h)),
              20);
}

// The settings are controls too: a click takes Control channel from Omni to Channel 1, step 1 of 16 in
// the controller's normalized values; a setting the host sets shows.
TEST_F(Vst3Editor, AClickOnASettingIsItsNextStepNormalizedAndAHostSettingShows) {
    block(false);  // the editor draws from the display's snapshots, which blocks publish
    const Rect channel = controlRect(layout_, {ActionKind::parameter, vornelio::kControlChannel});
    host_.edits.clear();
    screen_->click(window_, static_cast<int>(channel.centreX()), static_cast<int>(channel.centreY()));
    frame_.pump(150ms);
    const std::vector<TestHost::Edit>& edits = host_.edits;
    // Exactly three here, unlike the drag: one click makes a single step.
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].kind, 'b');
    EXPECT_EQ(edits[1].kind, 'p');
    EXPECT_EQ(edits[2].kind, 'e');
    EXPECT_EQ(edits[1].id, static_cast<ParamID>(vornelio::kControlChannel));
    EXPECT_DOUBLE_EQ(edits[1].value, 1.0 / 16.0);
    EXPECT_DOUBLE_EQ(instance_->controller()->getParamNormalized(vornelio::kControlChannel), 1.0 / 16.0);

    const Rect lengthIn = controlRect(layout_, {ActionKind::parameter, vornelio::kLengthIn});
    const xtest::Capture before = capture();
    // This setting has two values, so 1.0 is its second one.
    ASSERT_EQ(instance_->controller()->setParamNormalized(vornelio::kLengthIn, 1.0), kResultOk);
    const xtest::Capture after = capture();
    EXPECT_GT(after.differences(before, static_cast<int>(lengthIn.x), static_cast<int>(lengthIn.y),
                                static_cast<int>(lengthIn.w), static_cast<int>(lengthIn.h)),
              20)
        << "Bars shows";
}

TEST_F(Vst3Editor, ANewContentScaleResizesTheWindowThroughTheFrame) {
    // Kept from before the change, so the geometry read below proves that this same window was
    // resized and not replaced by another.
    Window child = screen_->children(window_).at(0);
    IPlugViewContentScaleSupport* scaling = query<IPlugViewContentScaleSupport>(view_);
    ASSERT_NE(scaling, nullptr);
    ASSERT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_EQ(frame_.resizes.size(), 1u);
    EXPECT_EQ(frame_.resizes[0].right - frame_.resizes[0].left, 1080);
    EXPECT_EQ(frame_.resizes[0].bottom - frame_.resizes[0].top, 540);
    ViewRect size{};
    ASSERT_EQ(view_->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, 1080);
    EXPECT_EQ(size.bottom, 540);
    // The frame only records the request; the test resizes the outer window itself, as a host
    // would.
    XResizeWindow(screen_->display(), window_, 1080, 540);
    frame_.pump(100ms);
    Window root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(screen_->display(), child, &root, &x, &y, &width, &height, &border, &depth);
    EXPECT_EQ(width, 1080u);
    EXPECT_EQ(height, 540u);
    EXPECT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_EQ(frame_.resizes.size(), 1u) << "the same scale asks for nothing";
    EXPECT_EQ(scaling->setContentScaleFactor(0.0f), kResultFalse);
    scaling->release();

    // A click lands on what is drawn under it at the new scale: Reverse, against an instance without it.
    TestHost forwardHost;
    Vst3Instance forward(forwardHost);
    ASSERT_TRUE(forward.start(1, kRate, kMono, kBlock));
    recordPhrase({&forward});
    playTo(1.6, {&forward});
    const Rect reverse = controlRect(layout_, {ActionKind::loopKey, keyIndex(48)});
    // The layout stays in logical units, so the centre is scaled by the same 1.5 to hit the
    // button.
    screen_->click(window_, static_cast<int>(reverse.centreX() * 1.5),
                   static_cast<int>(reverse.centreY() * 1.5));
    frame_.pump(200ms);
    std::vector<float> heard, unreversed;
    // Forward from 1.6 s, the loop wraps after 0.4 s, 40 blocks, and plays the tone again;
    // reversed, it is still in the silent half at 0.5 s. The outputs therefore part only in the
    // last ten blocks, and a much shorter run would not tell them apart.
    for (int b = 0; b < 50; ++b) {
        EventList none;
        ParameterChanges changes;
        const Output f = forward.play(toneBlock(frames_, false), kBlock, none, changes);
        const Output h = block(false);
        heard.insert(heard.end(), h.left.begin(), h.left.end());
        unreversed.insert(unreversed.end(), f.left.begin(), f.left.end());
    }
    EXPECT_NE(heard, unreversed) << "the click reversed the loop";
    frame_.pump(100ms);
    const xtest::Capture shown = screen_->capture(window_);
    EXPECT_TRUE(shown.writePng(picture("vst3-scaled.png")));
    // Five pixels in from the new corner, well outside the area the window had at scale 1.
    EXPECT_NE(shown.at(1075, 535), 0u) << "the whole window is drawn";
}

TEST_F(Vst3Editor, AnInstrumentTerminatedUnderItsViewTakesTheWindowAlong) {
    block(false);
    frame_.pump(60ms);
    instance_.reset();  // terminate and the host's last reference to the instrument; the view still lives
    EXPECT_TRUE(frame_.watches.empty());
    EXPECT_TRUE(frame_.timers.empty());
    XSync(screen_->display(), False);
    EXPECT_TRUE(screen_->children(window_).empty());
    EXPECT_EQ(view_->removed(), kResultFalse) << "nothing is attached any more";
    EXPECT_EQ(view_->attached(reinterpret_cast<void*>(window_), kX11), kResultFalse);
    view_->setFrame(nullptr);
    EXPECT_EQ(view_->release(), 0u);
    // Keeps TearDown from touching the released view; its check of the frame's references still
    // runs.
    view_ = nullptr;
}

TEST(Vst3EditorDisplay, AServerThatGoesAwayIsServedNoMoreAndTheHostRunsOn) {
    xtest::XvfbServer own;
    // The host's frame outlives the test's connection, which is closed before the server goes.
    Window window = 0;
    {
        xtest::XScreen screen(own.display());
        window = screen.createFrame(vornelio::editor::kLogicalWidth, vornelio::editor::kLogicalHeight);
        // An X server destroys a client's windows when its connection closes; this mode keeps the
        // frame window alive after the block ends.
        XSetCloseDownMode(screen.display(), RetainPermanent);
    }
    ::setenv("DISPLAY", own.display().c_str(), 1);
    TestHost host;
    Vst3Instance instance(host);
    ASSERT_TRUE(instance.start(1, kRate, kMono, kBlock));
    EditorFrame frame;
    IPlugView* view = instance.controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    // What cairo keeps for a window whose display goes away is left by design (see X11Window).
    xtest::LeaksLeftByDesign scope;
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(window), kX11), kResultOk);
    ::setenv("DISPLAY", server().display().c_str(), 1);
    frame.pump(100ms);
    // Makes sure there was a watch to lose; without it the empty list below would prove nothing.
    ASSERT_EQ(frame.watches.size(), 1u);

    own.stop();
    frame.pump(200ms);
    EXPECT_TRUE(frame.watches.empty()) << "a broken connection is watched no more";
    EXPECT_TRUE(frame.timers.empty());
    EventList none;
    ParameterChanges changes;
    // The instrument must still take a block with its editor's display gone.
    instance.play(toneBlock(0, false), kBlock, none, changes);
    // Losing the server does not detach the view: removed still succeeds, unlike after the
    // instrument's termination.
    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(frame.heldReferences(), 0);
}

TEST(Vst3EditorFrame, AViewWithoutAFrameTakesTheRunLoopTheHostLendsElsewhereOrNone) {
    xtest::XScreen screen(server().display());
    ::setenv("DISPLAY", server().display().c_str(), 1);
    TestHost host;  // lends a run loop through the handler, with timers but no descriptor watch
    Vst3Instance instance(host);
    ASSERT_TRUE(instance.start(1, kRate, kMono, kBlock));
    const Window window = screen.createFrame(720, 360);
    IPlugView* view = instance.controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    // No setFrame came before, and the handler's run loop offers timers but no descriptor watch,
    // so the view cannot be served and must refuse.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(window), kX11), kResultFalse);
    XSync(screen.display(), False);
    EXPECT_TRUE(screen.children(window).empty()) << "no window is left behind";
    EXPECT_EQ(host.timers(), 1) << "only the instrument's own timer";
    // Released without removed, because the refused attachment left nothing to undo.
    EXPECT_EQ(view->release(), 0u);
    XDestroyWindow(screen.display(), window);
}

}  // namespace
}  // namespace vst3test
