// The instrument's editor, free of any plug-in format and toolkit: it is fed display snapshots, draws
// through a Canvas and turns pointer input into the owner's calls (EditorHost). A front-end's window
// calls update() at its timer, draw() when needsRedraw(), and forwards pointer events in logical
// coordinates (its pixels divided by its scale). Main (editor) thread only; nothing here blocks.
#pragma once

#include <cstdint>
#include <string>

#include "editor/Canvas.h"
#include "editor/EditorHost.h"
#include "editor/Layout.h"
#include "editor/ViewModel.h"
#include "instrument/DisplaySnapshot.h"

namespace vornelio::editor {

struct Modifiers {
    bool shift = false;    // fine drag, fine wheel
    bool control = false;  // as shift
};

class Editor {
public:
    static constexpr int kLogicalWidth = editor::kLogicalWidth;
    static constexpr int kLogicalHeight = editor::kLogicalHeight;
    // How long the last action stays lit, in seconds.
    static constexpr double kActionLit = 1.5;

    explicit Editor(EditorHost& host);

    // A snapshot, at the editor's clock (steady time in seconds; the first overload reads the steady
    // clock itself). Call it at every timer tick, with the same snapshot again when no newer one has
    // come (readDisplay gives the last one while no block runs): the light of the last action and the
    // values the host sets meanwhile still show.
    void update(const DisplaySnapshot& snapshot);
    void update(const DisplaySnapshot& snapshot, double now);
    // Whether anything drawn has changed since the last draw (a new snapshot that shows differently, an
    // input, the last action's light going out).
    bool needsRedraw() const noexcept { return dirty_; }
    void draw(Canvas& canvas);

    // A press on a button acts; on a parameter it starts a drag, and one that ends without moving on a
    // stepped parameter takes its next step (round from the last to the first).
    void mouseDown(double x, double y, Modifiers modifiers);
    void mouseMove(double x, double y, Modifiers modifiers);
    void mouseUp(double x, double y, Modifiers modifiers);
    // Comes besides the second click's mouseDown and mouseUp: on a continuous parameter it sets the
    // default; on a stepped one (whose two clicks have taken two steps) and on a button it does nothing
    // more.
    void doubleClick(double x, double y);
    // Wheel steps, positive upwards; each moves a parameter by a twentieth (a two-hundredth with Shift).
    void wheel(double x, double y, double steps, Modifiers modifiers);

    // What a click at (x, y) stands for.
    Action actionAt(double x, double y) const noexcept;
    const Layout& layout() const noexcept { return layout_; }
    const ViewModel& view() const noexcept { return view_; }
    // The value the control of parameter `index` shows: the one being dragged, else the owner's, else
    // the snapshot's.
    float shownValue(std::int32_t index) const;
    // What the action line tells in place of the last action for a moment: a click that was refused.
    const std::string& notice() const noexcept { return notice_; }

    // A drag across the whole height of a parameter control (its track) moves it from 0 to 1; with
    // Shift a tenth of that.
    static constexpr double kDragPixels = 160.0;
    // A press on a stepped control that moves less than this before it ends is a click: the next step.
    static constexpr double kClickSlop = 3.0;

private:
    void press(const Action& action);
    void setValue(std::int32_t index, float value);
    float quantised(std::int32_t index, float value) const;
    void refused(const char* what);

    EditorHost& host_;
    Layout layout_;
    DisplaySnapshot snapshot_;  // the overview as last received
    ViewModel view_;
    bool dirty_ = true;
    double now_ = 0.0;
    double litUntil_ = 0.0;  // the last action stays lit until then
    std::uint32_t seenAction_ = 0;
    std::string notice_;  // a click the queue refused, told in the action line until the next action
    double noticeUntil_ = 0.0;
    Action pressed_;  // the control under a button press
    // A drag on a parameter: where it started and from which value.
    std::int32_t dragIndex_ = -1;
    double dragY_ = 0.0;
    float dragStart_ = 0.0f;
    float dragValue_ = 0.0f;
    bool dragged_ = false;  // moved beyond a click's slop
    bool fine_ = false;
    Action hover_;
    float drawnValues_[kDisplayParameters] = {};  // the values the last draw showed
};

}  // namespace vornelio::editor
