#include "editor/Editor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "loop/KeyMap.h"

namespace vornelio::editor {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A notice (a refused click) stays as long as an action stays lit.
constexpr double kNoticeSeconds = Editor::kActionLit;
constexpr float kWheelStep = 0.05f;
constexpr float kFineFactor = 0.1f;

}  // namespace

Editor::Editor(EditorHost& host) : host_(host), layout_(makeLayout(host.parameterCount())) {}

void Editor::update(const DisplaySnapshot& snapshot) { update(snapshot, steadySeconds()); }

void Editor::update(const DisplaySnapshot& snapshot, double now) {
    now_ = now;
    if (snapshot.serial != snapshot_.serial || !view_.valid) {
        const ViewModel next = makeViewModel(snapshot);
        if (next.actionSequence != 0 && next.actionSequence != seenAction_) {
            seenAction_ = next.actionSequence;
            litUntil_ = now + kActionLit;
            noticeUntil_ = 0.0;  // a new action is told in place of a notice
        }
        snapshot_ = snapshot;
        view_ = next;
        dirty_ = true;
    }
    // The light of the last action fades out over its time: redraws go on until it is out.
    if (now < litUntil_ + 0.1 || now < noticeUntil_ + 0.1) {
        dirty_ = true;
    }
    // A value the host set while no block runs shows too.
    const std::int32_t count = std::min<std::int32_t>(host_.parameterCount(), kDisplayParameters);
    for (std::int32_t i = 0; i < count && !dirty_; ++i) {
        dirty_ = shownValue(i) != drawnValues_[i];
    }
}

Action Editor::actionAt(double x, double y) const noexcept {
    for (const Control& control : layout_.controls) {
        if (control.rect.contains(x, y)) {
            return control.action;
        }
    }
    return {};
}

float Editor::quantised(std::int32_t index, float value) const {
    value = std::clamp(value, 0.0f, 1.0f);
    const std::int32_t steps = host_.parameterSteps(index);
    if (steps > 0) {
        value = std::round(value * static_cast<float>(steps)) / static_cast<float>(steps);
    }
    return value;
}

float Editor::shownValue(std::int32_t index) const {
    if (index == dragIndex_) {
        return dragValue_;
    }
    const float owners = host_.parameterValue(index);
    if (!std::isnan(owners)) {
        return owners;
    }
    return index >= 0 && index < view_.parameterCount ? view_.values[index] : host_.parameterDefault(index);
}

void Editor::refused(const char* what) {
    notice_ = what;
    noticeUntil_ = now_ + kNoticeSeconds;
    dirty_ = true;
}

void Editor::press(const Action& action) {
    bool sent = true;
    switch (action.kind) {
        case ActionKind::loopKey: {
            const LoopKey& key = kLoopKeys[action.index];
            sent =
                host_.sendMidi(static_cast<std::uint8_t>(kNoteOn), static_cast<std::uint8_t>(key.note), 100);
            break;
        }
        case ActionKind::newLoop:
            sent = host_.sendMidi(static_cast<std::uint8_t>(kControlChange),
                                  static_cast<std::uint8_t>(kNewLoopController),
                                  static_cast<std::uint8_t>(action.index));
            break;
        case ActionKind::recordLatch: {
            // One switch with the host's pedal: the button sends what turns the loop's state over, so the
            // last message wins, whoever sent it.
            const bool recording = view_.record == RecordState::recording;
            sent = host_.sendMidi(static_cast<std::uint8_t>(kControlChange),
                                  static_cast<std::uint8_t>(kSustainPedal), recording ? 0 : 127);
            break;
        }
        case ActionKind::parameter:
        case ActionKind::none: return;
    }
    if (!sent) {
        refused("Busy: the click was refused, try again");
    }
}

void Editor::setValue(std::int32_t index, float value) {
    value = quantised(index, value);
    if (value != dragValue_ || index != dragIndex_) {
        dragValue_ = value;
        host_.setParameter(index, value);
        dirty_ = true;
    }
}

void Editor::mouseDown(double x, double y, Modifiers modifiers) {
    const Action action = actionAt(x, y);
    pressed_ = action;
    if (action.kind == ActionKind::parameter) {
        dragStart_ = shownValue(action.index);
        dragValue_ = dragStart_;
        dragIndex_ = action.index;
        dragY_ = y;
        dragged_ = false;
        fine_ = modifiers.shift || modifiers.control;
        host_.beginEdit(action.index);
    } else {
        press(action);
    }
    dirty_ = true;
}

void Editor::mouseMove(double x, double y, Modifiers modifiers) {
    if (dragIndex_ >= 0) {
        // Shift pressed or released during a drag goes on from where the value stands.
        const bool fine = modifiers.shift || modifiers.control;
        dragged_ = dragged_ || std::abs(y - dragY_) >= kClickSlop || fine != fine_;
        if (fine != fine_) {
            dragStart_ = dragValue_;
            dragY_ = y;
            fine_ = fine;
        }
        const double range = kDragPixels / (fine ? kFineFactor : 1.0);
        setValue(dragIndex_, dragStart_ + static_cast<float>((dragY_ - y) / range));
        return;
    }
    const Action over = actionAt(x, y);
    if (over != hover_) {
        hover_ = over;
        dirty_ = true;
    }
}

void Editor::mouseUp(double, double, Modifiers) {
    if (dragIndex_ >= 0) {
        // A click that did not drag a stepped control takes it to its next step, round from the last to
        // the first: a choice goes through its texts one click at a time.
        const std::int32_t steps = host_.parameterSteps(dragIndex_);
        if (steps > 0 && !dragged_) {
            const auto step = static_cast<std::int32_t>(std::lround(dragStart_ * static_cast<float>(steps)));
            setValue(dragIndex_, static_cast<float>((step + 1) % (steps + 1)) / static_cast<float>(steps));
        }
        host_.endEdit(dragIndex_);
        dragIndex_ = -1;
    }
    pressed_ = {};
    dirty_ = true;
}

void Editor::doubleClick(double x, double y) {
    const Action action = actionAt(x, y);
    if (action.kind != ActionKind::parameter) {
        return;  // the second click's own mouseDown has pressed the button again
    }
    if (host_.parameterSteps(action.index) > 0) {
        return;  // on a choice each of the two clicks has taken a step, as quick clicks through it do
    }
    const float value = quantised(action.index, host_.parameterDefault(action.index));
    host_.beginEdit(action.index);
    host_.setParameter(action.index, value);
    host_.endEdit(action.index);
    dirty_ = true;
}

void Editor::wheel(double x, double y, double steps, Modifiers modifiers) {
    const Action action = actionAt(x, y);
    if (action.kind != ActionKind::parameter || steps == 0.0) {
        return;
    }
    const float step = kWheelStep * ((modifiers.shift || modifiers.control) ? kFineFactor : 1.0f);
    const std::int32_t parameterSteps = host_.parameterSteps(action.index);
    const float unit = parameterSteps > 0 ? 1.0f / static_cast<float>(parameterSteps) : step;
    const float value =
        quantised(action.index, shownValue(action.index) + static_cast<float>(steps) * std::max(unit, step));
    host_.beginEdit(action.index);
    host_.setParameter(action.index, value);
    host_.endEdit(action.index);
    dirty_ = true;
}

}  // namespace vornelio::editor
