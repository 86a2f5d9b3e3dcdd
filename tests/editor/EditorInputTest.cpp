// The editor's layout and pointer input, against an owner that records what it is asked: every control's
// rectangle gives its action and sends what the action stands for; drags, the wheel and double-clicks
// give values within range. The core's own owner (CoreHost) lists a musical core's six parameters on the
// editor's scale with their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor/CoreHost.h"
#include "editor/Editor.h"
#include "instrument/ParameterList.h"
#include "loop/KeyMap.h"

namespace vornelio::editor {
namespace {

struct Sent {
    std::uint8_t status, data1, data2;
    friend bool operator==(const Sent&, const Sent&) = default;
};

class RecordingHost final : public EditorHost {
public:
    bool sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override {
        if (full) {
            return false;
        }
        midi.push_back({status, data1, data2});
        return true;
    }
    void beginEdit(std::int32_t index) override { edits.push_back({'b', index}); }
    void setParameter(std::int32_t index, float value) override {
        values[index] = value;
        edits.push_back({'s', index});
    }
    void endEdit(std::int32_t index) override { edits.push_back({'e', index}); }
    std::int32_t parameterCount() const override { return 4; }
    std::string parameterName(std::int32_t index) const override { return std::to_string(index); }
    float parameterDefault(std::int32_t index) const override { return index == 0 ? 0.95f : 0.25f; }
    std::string parameterText(std::int32_t, float value) const override { return std::to_string(value); }
    // Parameter 3 has four steps.
    std::int32_t parameterSteps(std::int32_t index) const override { return index == 3 ? 4 : 0; }
    float parameterValue(std::int32_t index) const override { return values[index]; }

    bool full = false;
    std::vector<Sent> midi;
    // Each gesture call: 'b'egin, 's'et or 'e'nd, and its parameter.
    struct Edit {
        char call;
        std::int32_t index;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    std::vector<Edit> edits;
    float values[4] = {0.5f, 0.5f, 0.5f, 0.5f};
};

Rect controlRect(const Editor& editor, Action action) {
    for (const Control& control : editor.layout().controls) {
        if (control.action == action) {
            return control.rect;
        }
    }
    ADD_FAILURE() << "no control for action " << static_cast<int>(action.kind) << "/" << action.index;
    return {};
}

TEST(EditorLayout, EveryControlLiesInTheWindowAndOverlapsNoOther) {
    RecordingHost host;
    Editor editor(host);
    const std::vector<Control>& controls = editor.layout().controls;
    // The latch, eight new-loop buttons, nine keys, four parameters.
    ASSERT_EQ(controls.size(), 1u + 8u + 9u + 4u);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const Rect& r = controls[i].rect;
        EXPECT_GE(r.x, 0.0f);
        EXPECT_GE(r.y, 0.0f);
        EXPECT_LE(r.right(), kLogicalWidth);
        EXPECT_LE(r.bottom(), kLogicalHeight);
        EXPECT_GT(r.w, 20.0f);
        EXPECT_GT(r.h, 20.0f);
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const Rect& o = controls[j].rect;
            EXPECT_TRUE(r.right() <= o.x || o.right() <= r.x || r.bottom() <= o.y || o.bottom() <= r.y)
                << "controls " << i << " and " << j << " overlap";
        }
    }
    // Outside every control, nothing.
    EXPECT_EQ(editor.actionAt(editor.layout().waveform.centreX(), editor.layout().waveform.centreY()).kind,
              ActionKind::none);
    EXPECT_EQ(editor.actionAt(-1.0, -1.0).kind, ActionKind::none);
}

TEST(EditorLayout, EachButtonGivesItsActionAndSendsItsMessage) {
    RecordingHost host;
    Editor editor(host);
    struct Case {
        Action action;
        Sent sent;
    };
    std::vector<Case> cases = {
        {{ActionKind::newLoop, 1}, {0xB0, 127, 1}},
        {{ActionKind::newLoop, 8}, {0xB0, 127, 8}},
        {{ActionKind::recordLatch, 0}, {0xB0, 64, 127}},  // the loop plays: the latch puts the pedal down
    };
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kLoopKeys)); ++i) {
        cases.push_back(
            {{ActionKind::loopKey, i}, {0x90, static_cast<std::uint8_t>(kLoopKeys[i].note), 100}});
    }
    for (const Case& c : cases) {
        const Rect r = controlRect(editor, c.action);
        // Both corners inside, and the centre.
        for (const auto& [x, y] : {std::pair{r.x, r.y}, std::pair{r.right() - 0.5f, r.bottom() - 0.5f},
                                   std::pair{r.centreX(), r.centreY()}}) {
            EXPECT_EQ(editor.actionAt(x, y), c.action);
        }
        host.midi.clear();
        editor.mouseDown(r.centreX(), r.centreY(), {});
        editor.mouseUp(r.centreX(), r.centreY(), {});
        ASSERT_EQ(host.midi.size(), 1u)
            << "action " << static_cast<int>(c.action.kind) << "/" << c.action.index;
        EXPECT_EQ(host.midi[0], c.sent);
    }
    EXPECT_EQ(keyLabel(1), "Reverse \u00b7 C3");
    EXPECT_EQ(keyLabel(4), "Mark \u00b7 D#5");
}

TEST(EditorLayout, TheRecordLatchFollowsTheLoopsStateAndARefusedClickIsTold) {
    RecordingHost host;
    Editor editor(host);
    const Rect latch = controlRect(editor, {ActionKind::recordLatch, 0});
    DisplaySnapshot s;
    s.serial = 1;
    s.loopLength = 1000;
    s.recording = true;  // the host's pedal is down
    editor.update(s, 0.0);
    editor.mouseDown(latch.centreX(), latch.centreY(), {});
    editor.mouseUp(latch.centreX(), latch.centreY(), {});
    ASSERT_EQ(host.midi.size(), 1u);
    EXPECT_EQ(host.midi[0], (Sent{0xB0, 64, 0})) << "pedal up";

    host.full = true;
    editor.mouseDown(latch.centreX(), latch.centreY(), {});
    EXPECT_EQ(editor.notice().rfind("Busy", 0), 0u) << editor.notice();
}

// Draws nothing: for the redraw bookkeeping alone.
class NoCanvas final : public Canvas {
public:
    void fillRect(const Rect&, Colour) override {}
    void fillRoundedRect(const Rect&, float, Colour) override {}
    void strokeRoundedRect(const Rect&, float, float, Colour) override {}
    void line(float, float, float, float, float, Colour) override {}
    void arc(float, float, float, float, float, float, Colour) override {}
    void columns(float, float, const float*, const float*, int, Colour) override {}
    void text(const Rect&, std::string_view, float, Colour, Align, Weight) override {}
    float textWidth(std::string_view text, float size, Weight) override {
        return static_cast<float>(text.size()) * size / 2;
    }
    void pushClip(const Rect&) override {}
    void popClip() override {}
};

TEST(EditorRedraw, AnActionStaysLitForAMomentAndAHostsValueShows) {
    RecordingHost host;
    Editor editor(host);
    NoCanvas canvas;
    DisplaySnapshot s;
    s.serial = 1;
    s.loopLength = 1000;
    editor.update(s, 10.0);
    editor.draw(canvas);
    editor.update(s, 10.5);
    EXPECT_FALSE(editor.needsRedraw()) << "nothing changed";

    s.action.sequence = 1;
    s.serial = 2;
    editor.update(s, 11.0);
    EXPECT_TRUE(editor.needsRedraw());
    editor.draw(canvas);
    editor.update(s, 11.0 + Editor::kActionLit / 2);
    EXPECT_TRUE(editor.needsRedraw()) << "the light fades";
    editor.draw(canvas);
    editor.update(s, 11.0 + Editor::kActionLit + 0.5);
    editor.draw(canvas);
    editor.update(s, 11.0 + Editor::kActionLit + 1.0);
    EXPECT_FALSE(editor.needsRedraw()) << "out";

    host.values[2] = 0.125f;  // set by the host while no block runs: the same snapshot again
    editor.update(s, 20.0);
    EXPECT_TRUE(editor.needsRedraw());
    EXPECT_FLOAT_EQ(editor.shownValue(2), 0.125f);
}

TEST(EditorInput, DragsWheelsAndDoubleClicksGiveValuesInRange) {
    RecordingHost host;
    Editor editor(host);
    const Rect knob = controlRect(editor, {ActionKind::parameter, 1});
    const double x = knob.centreX(), y = knob.centreY();

    // A drag up by half the drag range adds a half; past the range it stops at 1.
    editor.mouseDown(x, y, {});
    editor.mouseMove(x, y - Editor::kDragPixels / 4, {});
    EXPECT_FLOAT_EQ(host.values[1], 0.75f);
    editor.mouseMove(x, y - 10 * Editor::kDragPixels, {});
    EXPECT_FLOAT_EQ(host.values[1], 1.0f);
    editor.mouseMove(x, y + 10 * Editor::kDragPixels, {});
    EXPECT_FLOAT_EQ(host.values[1], 0.0f);
    editor.mouseUp(x, y, {});
    EXPECT_EQ(host.edits.front(), (RecordingHost::Edit{'b', 1}));
    EXPECT_EQ(host.edits.back(), (RecordingHost::Edit{'e', 1}));

    // With Shift, the same movement moves a tenth as far; Shift pressed mid-drag goes on from there.
    host.values[1] = 0.5f;
    editor.mouseDown(x, y, {.shift = true});
    editor.mouseMove(x, y - Editor::kDragPixels / 2, {.shift = true});
    EXPECT_NEAR(host.values[1], 0.55f, 1e-6f);
    editor.mouseMove(x, y - Editor::kDragPixels, {});
    EXPECT_NEAR(host.values[1], 0.55f, 1e-6f) << "released Shift: no jump";
    editor.mouseMove(x, y - 1.25 * Editor::kDragPixels, {});
    EXPECT_NEAR(host.values[1], 0.8f, 1e-5f);
    editor.mouseUp(x, y, {});

    // The wheel: a twentieth a step, a two-hundredth with Shift, never past the ends.
    host.values[1] = 0.5f;
    editor.wheel(x, y, 1.0, {});
    EXPECT_FLOAT_EQ(host.values[1], 0.55f);
    editor.wheel(x, y, -2.0, {.shift = true});
    EXPECT_NEAR(host.values[1], 0.54f, 1e-6f);
    editor.wheel(x, y, 100.0, {});
    EXPECT_FLOAT_EQ(host.values[1], 1.0f);
    editor.wheel(x, y, -100.0, {});
    EXPECT_FLOAT_EQ(host.values[1], 0.0f);

    // Double-click: the default, as one gesture.
    host.edits.clear();
    editor.doubleClick(x, y);
    EXPECT_FLOAT_EQ(host.values[1], 0.25f);
    EXPECT_EQ(host.edits, (std::vector<RecordingHost::Edit>{{'b', 1}, {'s', 1}, {'e', 1}}));

    // A stepped parameter lands on its steps, the wheel moving a whole step.
    const Rect stepped = controlRect(editor, {ActionKind::parameter, 3});
    editor.mouseDown(stepped.centreX(), stepped.centreY(), {});
    editor.mouseMove(stepped.centreX(), stepped.centreY() - Editor::kDragPixels * 0.2, {});
    EXPECT_FLOAT_EQ(host.values[3], 0.75f);  // 0.7 to the nearest quarter
    editor.mouseUp(stepped.centreX(), stepped.centreY(), {});
    editor.wheel(stepped.centreX(), stepped.centreY(), -1.0, {.shift = true});
    EXPECT_FLOAT_EQ(host.values[3], 0.5f);
    // A click on it (a move within the slop) takes the next step, round from the last to the first.
    for (const float next : {0.75f, 1.0f, 0.0f}) {
        host.edits.clear();
        editor.mouseDown(stepped.centreX(), stepped.centreY(), {});
        editor.mouseMove(stepped.centreX(), stepped.centreY() - 1.0, {});
        editor.mouseUp(stepped.centreX(), stepped.centreY(), {});
        EXPECT_FLOAT_EQ(host.values[3], next);
        EXPECT_EQ(host.edits, (std::vector<RecordingHost::Edit>{{'b', 3}, {'s', 3}, {'e', 3}}));
    }
    // A double-click on it is two clicks, two steps, and no default besides.
    host.edits.clear();
    for (int click = 0; click < 2; ++click) {
        editor.mouseDown(stepped.centreX(), stepped.centreY(), {});
        editor.mouseUp(stepped.centreX(), stepped.centreY(), {});
    }
    editor.doubleClick(stepped.centreX(), stepped.centreY());
    EXPECT_FLOAT_EQ(host.values[3], 0.5f);
    EXPECT_EQ(host.edits,
              (std::vector<RecordingHost::Edit>{{'b', 3}, {'s', 3}, {'e', 3}, {'b', 3}, {'s', 3}, {'e', 3}}));
    // A click on a continuous control changes nothing.
    host.edits.clear();
    editor.mouseDown(x, y, {});
    editor.mouseUp(x, y, {});
    EXPECT_EQ(host.edits, (std::vector<RecordingHost::Edit>{{'b', 1}, {'e', 1}}));

    // The wheel and double-click over a button do nothing.
    const Rect key = controlRect(editor, {ActionKind::loopKey, 0});
    host.midi.clear();
    host.edits.clear();
    editor.wheel(key.centreX(), key.centreY(), 1.0, {});
    editor.doubleClick(key.centreX(), key.centreY());
    EXPECT_TRUE(host.midi.empty());
    EXPECT_TRUE(host.edits.empty());
}

TEST(EditorCoreHost, AMusicalCoreShowsItsSixParametersWithTheirTextsAndSteps) {
    const std::unique_ptr<InstrumentCore> core = InstrumentCore::create(TimeCount::musical);
    ASSERT_TRUE(core);
    CoreHost host(*core);
    ASSERT_EQ(host.parameterCount(), kNumMusicalParams);
    EXPECT_EQ(host.parameterName(kControlChannel), "Control channel");
    EXPECT_EQ(host.parameterText(kFeedback, 0.95f), "95 %");
    EXPECT_EQ(host.parameterSteps(kFeedback), 0);
    EXPECT_FLOAT_EQ(host.parameterDefault(kFeedback), 0.95f);

    // Each setting's steps, step s of n at s / n, with its texts; the core takes the plain value.
    struct Case {
        std::int32_t index, steps, step;
        const char* text;
    };
    for (const Case c : {Case{kLengthIn, 1, 1, "Bars"}, Case{kLengthIn, 1, 0, "Seconds"},
                         Case{kControlChannel, 16, 3, "Channel 3"}, Case{kControlChannel, 16, 0, "Omni"},
                         Case{kFreeLength, 1, 1, "On"}}) {
        SCOPED_TRACE(c.text);
        const float value = static_cast<float>(c.step) / static_cast<float>(c.steps);
        EXPECT_EQ(host.parameterSteps(c.index), c.steps);
        EXPECT_EQ(host.parameterText(c.index, value), c.text);
        host.setParameter(c.index, value);
        EXPECT_EQ(core->parameter(c.index), static_cast<float>(c.step));
        EXPECT_FLOAT_EQ(host.parameterValue(c.index), value);
    }
    EXPECT_EQ(core->settings().controlChannel, 0);
    // A value set on the core itself (as a host's event sets it) shows on the editor's scale.
    core->setParameter(kControlChannel, 12.0f);
    EXPECT_FLOAT_EQ(host.parameterValue(kControlChannel), 0.75f);
    EXPECT_FLOAT_EQ(host.parameterDefault(kControlChannel), 0.0f);

    // The VST 2 count keeps its three values with two decimals.
    const std::unique_ptr<InstrumentCore> vst2 = InstrumentCore::create();
    ASSERT_TRUE(vst2);
    const CoreHost three(*vst2);
    EXPECT_EQ(three.parameterCount(), kNumParams);
    EXPECT_EQ(three.parameterText(kFeedback, 0.95f), "0.95");
}

}  // namespace
}  // namespace vornelio::editor
