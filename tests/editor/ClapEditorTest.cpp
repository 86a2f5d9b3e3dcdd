// The CLAP editor as a host shows it, on an X server of the test's own: the built module loaded through
// clap_entry, its editor embedded in a frame window of the test's, the host serving its descriptor and
// its timer. A phrase is played and the window's pixels read back; the pointer clicks and drags through
// XTest as a player's would.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#if defined(__SANITIZE_ADDRESS__)
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "EditorHostLoop.h"
#include "editor/Layout.h"
#include "instrument/DisplaySnapshot.h"
#include "instrument/InstrumentCore.h"
#include "instrument/ParameterList.h"
#include "loop/KeyMap.h"
#include "programs/ProgramBank.h"
#include "support/ClapHost.h"
#include "support/LeaksLeftByDesign.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

namespace editortest {
namespace {

using namespace std::chrono_literals;
using namespace clap;
using claptest::ClapInstance;
using claptest::EventList;
using claptest::Output;
using vornelio::editor::Action;
using vornelio::editor::ActionKind;
using vornelio::editor::Layout;
using vornelio::editor::Rect;

constexpr double kRate = 44100.0;
constexpr std::uint32_t kBlock = 441;  // 10 ms
constexpr int kLoopSeconds = 2;
constexpr std::int32_t kLoopLength = kLoopSeconds * 44100;  // mono elements

using xtest::LeaksLeftByDesign;

// One X server for the whole program.
xtest::XvfbServer& server() {
    static xtest::XvfbServer xvfb(1600, 1000);
    return xvfb;
}

// The rectangle of the control that stands for `action`, in the editor's logical coordinates.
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
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(vornelio::kLoopKeys)); ++i) {
        if (vornelio::kLoopKeys[i].note == note) {
            return i;
        }
    }
    return -1;
}

// A block of the phrase (or silence) from frame `start` of the take on: plucks of a 220 Hz tone, four a
// second, each decaying to 0.6 of its start, so that the waveform has a shape one can see.
std::vector<std::vector<float>> toneBlock(std::int64_t start, bool sounding) {
    std::vector<float> block(kBlock, 0.0f);
    if (sounding) {
        for (std::uint32_t i = 0; i < kBlock; ++i) {
            const double t = static_cast<double>(start + i) / kRate;
            const double pluck = std::fmod(t, 0.25);
            block[i] = static_cast<float>(0.8 * std::exp(-2.0 * pluck) * std::sin(2.0 * M_PI * 220.0 * t));
        }
    }
    return {block};
}

// The events of a gesture in the output list, as (type, parameter, value).
struct OutEvent {
    std::uint16_t type;
    std::uint32_t id;
    double value;
};

std::vector<OutEvent> parameterEvents(const std::vector<std::vector<std::uint8_t>>& events) {
    std::vector<OutEvent> found;
    for (const auto& bytes : events) {
        clap_event_header_t header;
        std::memcpy(&header, bytes.data(), sizeof header);
        if (header.type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value_t e;
            EXPECT_EQ(bytes.size(), sizeof e);
            std::memcpy(&e, bytes.data(), sizeof e);
            found.push_back({header.type, e.param_id, e.value});
        } else if (header.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                   header.type == CLAP_EVENT_PARAM_GESTURE_END) {
            clap_event_param_gesture_t e;
            EXPECT_EQ(bytes.size(), sizeof e);
            std::memcpy(&e, bytes.data(), sizeof e);
            found.push_back({header.type, e.param_id, 0.0});
        }
    }
    return found;
}

// Begin, at least one value, end, all of parameter `id`, and nothing else.
void expectGesture(const std::vector<OutEvent>& events, std::uint32_t id) {
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].id, id);
        if (i > 0 && i + 1 < events.size()) {
            EXPECT_EQ(events[i].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_GE(events[i].value, 0.0);
            EXPECT_LE(events[i].value, 1.0);
        }
    }
}

// An instance with its editor open in a frame of the test's, playing: the block count is the take's
// clock, so that a reference instance can play the same blocks.
class ClapEditor : public testing::Test {
protected:
    explicit ClapEditor(double scale = 1.0) : scale_(scale) {}

    void SetUp() override {
        screen_ = std::make_unique<xtest::XScreen>(server().display());
        ::setenv("DISPLAY", server().display().c_str(), 1);
        instance_ = std::make_unique<ClapInstance>(host_, claptest::kMonoId);
        ASSERT_TRUE(instance_->activate(kRate, kBlock));
        frame_ = screen_->createFrame(static_cast<int>(vornelio::editor::kLogicalWidth * scale_),
                                      static_cast<int>(vornelio::editor::kLogicalHeight * scale_));
        session_ = std::make_unique<EditorSession>(host_, *instance_);
        ASSERT_TRUE(session_->open(frame_, scale_));
        session_->pump(100ms);
    }
    void TearDown() override {
        if (session_) {
            session_->close();
            EXPECT_TRUE(host_.timers.empty()) << "destroy unregisters the timer";
            EXPECT_TRUE(host_.fds.empty()) << "destroy unregisters the descriptor";
        }
        instance_.reset();
        if (frame_ != 0) {
            XDestroyWindow(screen_->display(), frame_);
        }
    }

    // One block of the take, with `events`; the same blocks go to `reference` when given.
    Output block(bool sounding, const EventList& events = {}) {
        Output out = instance_->play(toneBlock(frames_, sounding), kBlock, events);
        frames_ += kBlock;
        return out;
    }
    // A new loop of two seconds, one second of the tone recorded into its first half under the pedal.
    void recordPhrase(const std::vector<ClapInstance*>& also = {}) {
        EventList start;
        start.midi(0, 0xB0, 127, kLoopSeconds).midi(0, 0xB0, 64, 127);
        EventList stop;
        stop.midi(0, 0xB0, 64, 0);
        for (int b = 0; b < 100; ++b) {
            const EventList& events = b == 0 ? start : b == 99 ? stop : EventList{};
            for (ClapInstance* other : also) {
                other->play(toneBlock(frames_, true), kBlock, events);
            }
            block(true, events);
        }
        loopStart_ = frames_ - 100 * kBlock;
    }
    // Plays silent blocks until the play position reaches `seconds` into the loop.
    void playTo(double seconds, const std::vector<ClapInstance*>& also = {}) {
        const std::int64_t target = loopStart_ + static_cast<std::int64_t>(seconds * kRate);
        while (frames_ < target) {
            for (ClapInstance* other : also) {
                other->play(toneBlock(frames_, false), kBlock, {});
            }
            block(false);
        }
    }
    // The editor's x for a loop position, at scale 1: the middle of the position's overview column in the
    // plot, which the painter insets by 10 units into the waveform's frame.
    int playHeadX(std::int64_t position) const {
        const Rect plot = layout_.waveform.inset(10.0f, 22.0f);
        const std::int64_t column = position * vornelio::kOverviewColumns / kLoopLength;
        return static_cast<int>(plot.x +
                                (static_cast<double>(column) + 0.5) * plot.w / vornelio::kOverviewColumns);
    }
    std::int64_t position() const { return (frames_ - loopStart_) % kLoopLength; }
    int logicalToFrame(float v) const { return static_cast<int>(std::lround(v * scale_)); }

    xtest::Capture capture() {
        session_->pump(120ms);  // a few timer periods: the editor draws what it last read
        return screen_->capture(frame_);
    }

    const double scale_;
    EditorHost host_;
    std::unique_ptr<xtest::XScreen> screen_;
    std::unique_ptr<ClapInstance> instance_;
    std::unique_ptr<EditorSession> session_;
    Window frame_ = 0;
    Layout layout_ = vornelio::editor::makeLayout(vornelio::kNumMusicalParams);
    std::int64_t frames_ = 0;
    std::int64_t loopStart_ = 0;
};

// Columns of the rectangle in which at least `share` of the pixels differ between two captures.
std::vector<int> changedColumns(const xtest::Capture& a, const xtest::Capture& b, const Rect& r,
                                double share) {
    std::vector<int> columns;
    const int top = static_cast<int>(r.y) + 1;
    const int height = static_cast<int>(r.h) - 2;
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.right()); ++x) {
        if (a.differences(b, x, top, 1, height) >= share * height) {
            columns.push_back(x);
        }
    }
    return columns;
}

TEST(ClapEditorOffer, NotOfferedWithoutTheHostsTimerAndDescriptorWatch) {
    EditorHost without(false);
    ClapInstance instance(without, claptest::kMonoId);
    const clap_plugin_t* plugin = instance.plugin();
    EXPECT_EQ(plugin->get_extension(plugin, CLAP_EXT_GUI), nullptr);

    EditorHost with;
    ClapInstance offered(with, claptest::kMonoId);
    const auto* gui = static_cast<const clap_plugin_gui_t*>(
        offered.plugin()->get_extension(offered.plugin(), CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(gui->get_preferred_api(offered.plugin(), &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);
    EXPECT_TRUE(gui->is_api_supported(offered.plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->is_api_supported(offered.plugin(), CLAP_WINDOW_API_X11, true)) << "embedded only";
    EXPECT_FALSE(gui->is_api_supported(offered.plugin(), CLAP_WINDOW_API_WAYLAND, false));
    EXPECT_FALSE(gui->create(offered.plugin(), CLAP_WINDOW_API_X11, true));
}

TEST(ClapEditorDisplay, AServerThatGoesAwayClosesTheEditorAndLeavesTheHostRunning) {
    xtest::XvfbServer own;
    // The host's frame outlives the test's connection, which is closed before the server goes.
    Window frame = 0;
    {
        xtest::XScreen screen(own.display());
        frame = screen.createFrame(vornelio::editor::kLogicalWidth, vornelio::editor::kLogicalHeight);
        XSetCloseDownMode(screen.display(), RetainPermanent);
    }
    ::setenv("DISPLAY", own.display().c_str(), 1);
    EditorHost host;
    ClapInstance instance(host, claptest::kMonoId);
    ASSERT_TRUE(instance.activate(kRate, kBlock));
    EditorSession session(host, instance);
    // What cairo keeps for a window whose display goes away is left by design (see X11Window).
    LeaksLeftByDesign scope;
    ASSERT_TRUE(session.open(frame));
    ::setenv("DISPLAY", server().display().c_str(), 1);
    session.pump(100ms);
    ASSERT_EQ(host.closedCalls, 0);

    own.stop();
    session.pump(200ms);
    EXPECT_EQ(host.closedCalls, 1) << "the host is told that the editor has closed";
    EXPECT_TRUE(host.fds.empty()) << "a broken connection is watched no more";
    EXPECT_TRUE(host.timers.empty());
    instance.play(toneBlock(0, false), kBlock, {});
    session.close();
}

TEST_F(ClapEditor, EmbedsAtItsScaledSizeAndShowsTheWaveformAndTheMovingPlayHead) {
    EXPECT_EQ(session_->width, static_cast<std::uint32_t>(vornelio::editor::kLogicalWidth));
    EXPECT_EQ(session_->height, static_cast<std::uint32_t>(vornelio::editor::kLogicalHeight));
    const std::vector<Window> children = screen_->children(frame_);
    ASSERT_EQ(children.size(), 1u) << "the editor is one child window of the host's frame";
    EXPECT_EQ(host_.registrations, 2) << "one timer and one descriptor";

    block(false);
    const xtest::Capture silent = capture();
    recordPhrase();
    playTo(1.1);
    const xtest::Capture first = capture();
    const Rect& wave = layout_.waveform;

    // The first second of the loop holds the tone, the second silence: the waveform changes only there.
    const Rect sounding{wave.x + wave.w * 0.05f, wave.y, wave.w * 0.4f, wave.h};
    const Rect quiet{wave.x + wave.w * 0.55f, wave.y, wave.w * 0.4f, wave.h};
    EXPECT_GT(changedColumns(silent, first, sounding, 0.2).size(), 0.9 * sounding.w) << "the recorded tone";
    EXPECT_LE(changedColumns(silent, first, quiet, 0.2).size(), 8u)
        << "only the play head where it is silent";

    // Half a second later the play head has moved on by a quarter of the loop's width.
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
    for (int c : moved) {
        EXPECT_TRUE(std::abs(c - before) <= 4 || std::abs(c - after) <= 4) << "column " << c << " changed";
    }
    EXPECT_TRUE(second.writePng(std::string(::testing::TempDir()) + "clap-editor.png"));
}

// At the host's scale the window is that much larger, and a click lands on what is drawn under it.
class ClapEditorAtScale : public ClapEditor, public testing::WithParamInterface<double> {
protected:
    ClapEditorAtScale() : ClapEditor(GetParam()) {}
};

TEST_P(ClapEditorAtScale, AClickOnReverseReversesTheLoopAtTheNextBlock) {
    EXPECT_EQ(session_->width,
              static_cast<std::uint32_t>(std::lround(vornelio::editor::kLogicalWidth * scale_)));
    EXPECT_EQ(session_->height,
              static_cast<std::uint32_t>(std::lround(vornelio::editor::kLogicalHeight * scale_)));
    // The reference plays the same blocks and gets key 48 from the host at the start of the block after
    // the click; the other plays them without it.
    claptest::TestHost referenceHost, forwardHost;
    ClapInstance reference(referenceHost, claptest::kMonoId);
    ClapInstance forward(forwardHost, claptest::kMonoId);
    ASSERT_TRUE(reference.activate(kRate, kBlock));
    ASSERT_TRUE(forward.activate(kRate, kBlock));
    recordPhrase({&reference, &forward});
    playTo(1.6, {&reference, &forward});

    const Rect reverse = controlRect(layout_, {ActionKind::loopKey, keyIndex(48)});
    screen_->click(frame_, logicalToFrame(reverse.centreX()), logicalToFrame(reverse.centreY()));
    EXPECT_GT(session_->pump(200ms), 0) << "the click arrives through on_fd";

    EventList key;
    key.midi(0, 0x90, 48, 100);
    std::vector<float> heard, expected, unreversed;
    for (int b = 0; b < 150; ++b) {
        const std::vector<std::vector<float>> silence = toneBlock(frames_, false);
        const Output f = forward.play(silence, kBlock, {});
        const Output e = reference.play(silence, kBlock, b == 0 ? key : EventList{});
        const Output h = block(false);
        heard.insert(heard.end(), h.left.begin(), h.left.end());
        expected.insert(expected.end(), e.left.begin(), e.left.end());
        unreversed.insert(unreversed.end(), f.left.begin(), f.left.end());
    }
    EXPECT_EQ(heard, expected) << "the same samples as key 48 at that block";
    EXPECT_NE(heard, unreversed);
    const auto loud = std::count_if(heard.begin(), heard.end(), [](float s) { return std::fabs(s) > 0.1f; });
    EXPECT_GT(loud, 1000) << "backwards from 1.6 s the tone comes back within the take";

    // The whole window is drawn, to its last pixel (the window's own background is black).
    const xtest::Capture shown = capture();
    EXPECT_NE(shown.at(static_cast<int>(session_->width) - 3, static_cast<int>(session_->height) - 3), 0u);
    const char* picture = std::getenv("VORNELIO_EDITOR_PICTURE");
    if (scale_ == 1.0) {
        EXPECT_TRUE(shown.writePng(
            picture != nullptr ? picture : std::string(::testing::TempDir()) + "clap-reverse.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, ClapEditorAtScale, testing::Values(1.0, 1.5));

TEST_F(ClapEditor, ADragOnFeedbackIsOneGestureForTheHostAndAHostValueShows) {
    recordPhrase();
    const Rect feedback = controlRect(layout_, {ActionKind::parameter, vornelio::kFeedback});
    const int x = logicalToFrame(feedback.centreX());
    const int y = logicalToFrame(feedback.centreY());
    screen_->moveTo(frame_, x, y);
    screen_->press();
    for (int step = 1; step <= 4; ++step) {
        screen_->moveTo(frame_, x, y + 10 * step);
        session_->pump(40ms);
    }
    screen_->release();
    session_->pump(100ms);
    instance_->outputEvents.clear();
    block(false);
    const std::vector<OutEvent> gesture = parameterEvents(instance_->outputEvents);
    expectGesture(gesture, vornelio::kFeedback);
    ASSERT_GE(gesture.size(), 3u);
    const double dragged = gesture[gesture.size() - 2].value;
    EXPECT_LT(dragged, 0.95 - 0.1) << "40 pixels down from the default";
    EXPECT_NEAR(instance_->value(vornelio::kFeedback), dragged, 1e-6) << "the plug-in applied its own edit";

    // A value the host sets shows in the editor.
    const Rect dry = controlRect(layout_, {ActionKind::parameter, vornelio::kDryMix});
    const xtest::Capture before = capture();
    EventList set;
    set.param(0, vornelio::kDryMix, 0.5);
    block(false, set);
    const xtest::Capture after = capture();
    EXPECT_GT(after.differences(before, static_cast<int>(dry.x), static_cast<int>(dry.y),
                                static_cast<int>(dry.w), static_cast<int>(dry.h)),
              20);
}

// The settings are controls too, a click taking each to its next step. Length in goes to Bars at once:
// the next controller 127 makes a loop of bars, as if the host had set it. The host hears plain values:
// Control channel's first click is Channel 1, value 1; Free length, which it may not automate, comes as
// a value without a gesture. A channel the host sets shows.
TEST_F(ClapEditor, AClickOnLengthInMakesTheNextLoopInBarsAndTheHostHearsPlainValues) {
    claptest::TestHost barsHost, secondsHost;
    ClapInstance bars(barsHost, claptest::kMonoId);
    ClapInstance seconds(secondsHost, claptest::kMonoId);
    ASSERT_TRUE(bars.activate(kRate, kBlock));
    ASSERT_TRUE(seconds.activate(kRate, kBlock));
    EventList toBars;
    toBars.param(0, vornelio::kLengthIn, 1.0);
    bars.play(toneBlock(frames_, false), kBlock, toBars);
    seconds.play(toneBlock(frames_, false), kBlock, {});
    block(false);

    const auto clickOn = [&](std::int32_t index) {
        const Rect r = controlRect(layout_, {ActionKind::parameter, index});
        screen_->click(frame_, logicalToFrame(r.centreX()), logicalToFrame(r.centreY()));
        session_->pump(150ms);
        instance_->outputEvents.clear();
    };
    clickOn(vornelio::kLengthIn);
    // A one-unit loop recorded for a second under the pedal: a bar is two seconds at the tempo that
    // counts without the host's.
    EventList start;
    start.midi(0, 0xB0, 127, 1).midi(0, 0xB0, 64, 127);
    EventList stop;
    stop.midi(0, 0xB0, 64, 0);
    std::vector<OutEvent> gesture;
    std::vector<float> heard, inBars, inSeconds;
    for (int b = 0; b < 250; ++b) {
        const bool sounding = b < 100;
        const EventList& events = b == 0 ? start : b == 100 ? stop : EventList{};
        const std::vector<std::vector<float>> in = toneBlock(frames_, sounding);
        const Output e = bars.play(in, kBlock, events);
        const Output f = seconds.play(in, kBlock, events);
        const Output h = block(sounding, events);
        if (b == 0) {
            gesture = parameterEvents(instance_->outputEvents);
        }
        heard.insert(heard.end(), h.left.begin(), h.left.end());
        inBars.insert(inBars.end(), e.left.begin(), e.left.end());
        inSeconds.insert(inSeconds.end(), f.left.begin(), f.left.end());
    }
    ASSERT_EQ(gesture.size(), 3u);
    expectGesture(gesture, vornelio::kLengthIn);
    EXPECT_EQ(gesture[1].value, 1.0);
    EXPECT_EQ(instance_->value(vornelio::kLengthIn), 1.0);
    EXPECT_EQ(heard, inBars) << "the loop of a bar, as with Length in at Bars from the host";
    EXPECT_NE(heard, inSeconds);

    clickOn(vornelio::kControlChannel);
    block(false);
    std::vector<OutEvent> events = parameterEvents(instance_->outputEvents);
    ASSERT_EQ(events.size(), 3u);
    expectGesture(events, vornelio::kControlChannel);
    EXPECT_EQ(events[1].value, 1.0) << "Channel 1, not the editor's sixteenth";
    EXPECT_EQ(instance_->value(vornelio::kControlChannel), 1.0);

    clickOn(vornelio::kFreeLength);
    block(false);
    events = parameterEvents(instance_->outputEvents);
    ASSERT_EQ(events.size(), 1u) << "no gesture for a parameter the host may not automate";
    EXPECT_EQ(events[0].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(events[0].id, static_cast<std::uint32_t>(vornelio::kFreeLength));
    EXPECT_EQ(events[0].value, 1.0);
    EXPECT_EQ(instance_->value(vornelio::kFreeLength), 1.0);

    const Rect channel = controlRect(layout_, {ActionKind::parameter, vornelio::kControlChannel});
    const xtest::Capture before = capture();
    EventList set;
    set.param(0, vornelio::kControlChannel, 3.0);
    block(false, set);
    const xtest::Capture after = capture();
    EXPECT_GT(after.differences(before, logicalToFrame(channel.x), logicalToFrame(channel.y),
                                logicalToFrame(channel.w), logicalToFrame(channel.h)),
              20)
        << "Channel 3 shows";
    EXPECT_TRUE(after.writePng(std::string(::testing::TempDir()) + "clap-settings.png"));
}

TEST_F(ClapEditor, WhileTheHostDoesNotProcessAnEditAsksForAFlushThatCarriesIt) {
    instance_->deactivate();
    const Rect loopMix = controlRect(layout_, {ActionKind::parameter, vornelio::kLoopMix});
    const int flushesBefore = host_.flushRequests;
    screen_->moveTo(frame_, logicalToFrame(loopMix.centreX()), logicalToFrame(loopMix.centreY()));
    screen_->press(5);  // the wheel, one step down
    screen_->release(5);
    session_->pump(150ms);
    EXPECT_GT(host_.flushRequests, flushesBefore);
    instance_->outputEvents.clear();
    instance_->flush({});
    const std::vector<OutEvent> gesture = parameterEvents(instance_->outputEvents);
    expectGesture(gesture, vornelio::kLoopMix);
    EXPECT_NEAR(instance_->value(vornelio::kLoopMix), 0.95, 1e-6) << "a twentieth down from 1";
}

TEST_F(ClapEditor, ADoubleClickOnAValueIsOneGestureToItsDefault) {
    EventList set;
    set.param(0, vornelio::kLoopMix, 0.3);
    block(false, set);
    session_->pump(60ms);
    const Rect loopMix = controlRect(layout_, {ActionKind::parameter, vornelio::kLoopMix});
    screen_->moveTo(frame_, logicalToFrame(loopMix.centreX()), logicalToFrame(loopMix.centreY()));
    for (int click = 0; click < 2; ++click) {
        screen_->press();
        screen_->release();
    }
    session_->pump(100ms);
    instance_->outputEvents.clear();
    block(false);
    const std::vector<OutEvent> events = parameterEvents(instance_->outputEvents);
    ASSERT_EQ(events.size(), 3u) << "begin, the default, end: no drag besides";
    expectGesture(events, vornelio::kLoopMix);
    EXPECT_EQ(events[1].value, 1.0);
    EXPECT_EQ(instance_->value(vornelio::kLoopMix), 1.0);
}

TEST_F(ClapEditor, AFullQueueRefusesTheClickAndTheEditorSaysSo) {
    // Without blocks nothing takes the clicks from the queue.
    instance_->deactivate();
    const Rect mark = controlRect(layout_, {ActionKind::loopKey, keyIndex(75)});
    const Rect jump = controlRect(layout_, {ActionKind::loopKey, keyIndex(72)});
    const auto clicks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Two keys in turn, so that no two clicks make a double-click.
            const Rect& r = i % 2 == 0 ? mark : jump;
            screen_->click(frame_, logicalToFrame(r.centreX()), logicalToFrame(r.centreY()));
        }
        session_->pump(150ms);
    };
    clicks(vornelio::InstrumentCore::kPostedEvents);
    const xtest::Capture waiting = capture();
    clicks(1);
    const xtest::Capture refused = capture();
    EXPECT_TRUE(refused.writePng(std::string(::testing::TempDir()) + "clap-refused.png"));
    const Rect& line = layout_.actionLine;
    EXPECT_GT(refused.differences(waiting, static_cast<int>(line.x), static_cast<int>(line.y),
                                  static_cast<int>(line.w), static_cast<int>(line.h)),
              50)
        << "the action line tells of the refused click";
}

// The host's two threads as a real host has them: an audio thread plays blocks all the while (and takes
// the edits into its output lists) while the main thread serves the editor through a drag.
TEST_F(ClapEditor, ADragWhileTheAudioThreadPlaysReachesItsOutputAsOneGesture) {
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        const std::vector<std::vector<float>> silence = toneBlock(0, false);
        while (!stop.load()) {
            instance_->play(silence, kBlock, {});
            std::this_thread::sleep_for(1ms);
        }
    });
    const Rect dry = controlRect(layout_, {ActionKind::parameter, vornelio::kDryMix});
    const int x = logicalToFrame(dry.centreX());
    const int y = logicalToFrame(dry.centreY());
    screen_->moveTo(frame_, x, y);
    screen_->press();
    for (int step = 1; step <= 8; ++step) {
        screen_->moveTo(frame_, x, y - 4 * step);
        session_->pump(15ms);
    }
    screen_->release();
    session_->pump(100ms);
    stop = true;
    audio.join();
    const std::vector<OutEvent> gesture = parameterEvents(instance_->outputEvents);
    expectGesture(gesture, vornelio::kDryMix);
    for (std::size_t i = 2; i + 1 < gesture.size(); ++i) {
        EXPECT_GT(gesture[i].value, gesture[i - 1].value) << "the values in the order dragged";
    }
    EXPECT_NEAR(instance_->value(vornelio::kDryMix), gesture[gesture.size() - 2].value, 1e-6);
    EXPECT_EQ(host_.flushRequests, 0) << "a host that processes is not asked for a flush";
}

TEST_F(ClapEditor, AnEditorClosedInTheMiddleOfADragEndsItsGesture) {
    const Rect feedback = controlRect(layout_, {ActionKind::parameter, vornelio::kFeedback});
    const int x = logicalToFrame(feedback.centreX());
    const int y = logicalToFrame(feedback.centreY());
    screen_->moveTo(frame_, x, y);
    screen_->press();
    screen_->moveTo(frame_, x, y + 20);
    session_->pump(60ms);
    session_->close();
    session_.reset();
    screen_->release();
    block(false);
    expectGesture(parameterEvents(instance_->outputEvents), vornelio::kFeedback);
}

TEST_F(ClapEditor, AHostThatDestroysItsWindowFirstLeavesTheEditorToBeDestroyedCleanly) {
    block(false);
    XDestroyWindow(screen_->display(), frame_);
    XSync(screen_->display(), False);
    frame_ = 0;
    session_->pump(100ms);
    EXPECT_FALSE(session_->gui()->show(instance_->plugin())) << "nothing is left to show";
    block(false);
    session_->pump(60ms);
    // TearDown destroys the editor: the X errors of a window already gone stay inside the plug-in.
}

}  // namespace
}  // namespace editortest
