// The editor's painting: everything it draws comes from the layout and the view model, so that no rule of
// the instrument is decided here.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/Editor.h"
#include "loop/KeyMap.h"

namespace vornelio::editor {

namespace {

// The palette: a dark theme with one colour per meaning.
namespace colours {
constexpr Colour background = Colour::hex(0x111318);
constexpr Colour panel = Colour::hex(0x1A1D24);
constexpr Colour raised = Colour::hex(0x242833);
constexpr Colour raisedHover = Colour::hex(0x2C313D);
constexpr Colour border = Colour::hex(0x2E3340);
constexpr Colour text = Colour::hex(0xE8EAF0);
constexpr Colour dim = Colour::hex(0x8B92A3);
constexpr Colour faint = Colour::hex(0x4A5060);
constexpr Colour wave = Colour::hex(0x3FD0C0);
constexpr Colour waveRight = Colour::hex(0x5AA8FF);
constexpr Colour rebuilding = Colour::hex(0x363B48);
constexpr Colour playHead = Colour::hex(0xFFFFFF);
constexpr Colour mark = Colour::hex(0xF5C451);
constexpr Colour record = Colour::hex(0xFF4757);
constexpr Colour reverse = Colour::hex(0xFF9F43);
constexpr Colour octave = Colour::hex(0xB08CFF);
// The outcome colours repeat the values of wave, mark and record under names of their own, so
// either meaning can be recoloured alone.
constexpr Colour done = Colour::hex(0x3FD0C0);
constexpr Colour ignored = Colour::hex(0xF5C451);
constexpr Colour failed = Colour::hex(0xFF4757);
}  // namespace colours

// Linear in each channel, alpha included: t = 0 gives a, t = 1 gives b, and from 0.2 to 1.0 a t of
// 0.25 gives 0.4. t is not clamped, so callers keep it within 0 to 1.
Colour mix(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Colour outcomeColour(ActionOutcome outcome) {
    switch (outcome) {
        case ActionOutcome::ignored: return colours::ignored;
        case ActionOutcome::failed: return colours::failed;
        // An outcome that is neither ignored nor failed takes the done colour, and so would a
        // newly added one.
        default: return colours::done;
    }
}

// A small rounded label in the header: lit in its colour, or dim.
float chip(Canvas& canvas, float right, std::string_view label, Colour colour, bool lit,
           float strength = 1.0f) {
    // Chips are laid from right to left: each takes its right edge and returns the right edge for
    // the next. With right = 700 and a label 40 wide, the box runs from 640 to 700 and 632 is
    // returned.
    constexpr float kSize = 11.0f;
    const float width = canvas.textWidth(label, kSize, Weight::bold) + 20.0f;
    const Rect box{right - width, 11.0f, width, 22.0f};
    if (lit) {
        canvas.fillRoundedRect(box, 11.0f, colour.withAlpha(0.18f * strength));
        canvas.strokeRoundedRect(box, 11.0f, 1.0f, colour.withAlpha(strength));
        canvas.text(box, label, kSize, mix(colours::dim, colour, strength), Align::centre, Weight::bold);
    } else {
        canvas.strokeRoundedRect(box, 11.0f, 1.0f, colours::border);
        canvas.text(box, label, kSize, colours::faint, Align::centre, Weight::bold);
    }
    return box.x - 8.0f;
}

// A continuous parameter: an arc from its minimum to its value, the value's text inside, the name below.
void drawKnob(Canvas& canvas, const Rect& r, const std::string& name, const std::string& text, float value,
              bool active) {
    // The 30 units leave room above the ring and for the name below it, and the last 4 keep the
    // end dot inside the cell. A cell 80 wide and 100 high gives min(80, 70) / 2 - 4 = 31.
    const float radius = std::min(r.w, r.h - 30.0f) / 2.0f - 4.0f;
    const float cx = r.centreX();
    const float cy = r.y + 6.0f + radius;
    // Angles grow clockwise on screen, from the right. The arc starts at the lower left, passes
    // over the top and ends at the lower right, leaving the gap at the bottom; a value of 0.5
    // lands at 1.5 pi, straight up.
    constexpr float kFrom = 0.75f * std::numbers::pi_v<float>;
    constexpr float kSweep = 1.5f * std::numbers::pi_v<float>;
    canvas.arc(cx, cy, radius, kFrom, kFrom + kSweep, 4.0f, colours::raised);
    if (value > 0.0f) {
        canvas.arc(cx, cy, radius, kFrom, kFrom + kSweep * value, 4.0f,
                   active ? colours::text : colours::wave);
    }
    // The value's end as a dot on the arc, the value's text inside it.
    const float angle = kFrom + kSweep * value;
    // The dot is drawn at zero too, where no value arc is, so the knob still shows its position.
    const float dotX = cx + std::cos(angle) * radius;
    const float dotY = cy + std::sin(angle) * radius;
    canvas.fillRoundedRect({dotX - 4.0f, dotY - 4.0f, 8.0f, 8.0f}, 4.0f, colours::text);
    canvas.text({cx - radius, cy - 8.0f, 2 * radius, 16.0f}, text, 11.0f,
                active ? colours::text : colours::text.withAlpha(0.85f), Align::centre, Weight::bold);
    canvas.text({r.x, r.bottom() - 16.0f, r.w, 14.0f}, name, 11.0f, colours::dim, Align::centre,
                Weight::bold);
}

// A stepped parameter as a choice: its name above a field with the value's text, and under the text a
// mark for where the step stands among them. A click takes the next step, a drag or the wheel moves.
void drawChoice(Canvas& canvas, const Rect& r, const std::string& name, const std::string& text, float value,
                std::int32_t steps, bool active) {
    canvas.text({r.x - 2.0f, r.y + 6.0f, r.w + 4.0f, 12.0f}, name, 9.5f, colours::dim, Align::centre);
    const Rect field{r.x + 2.0f, r.y + 21.0f, r.w - 4.0f, r.h - 23.0f};
    canvas.fillRoundedRect(field, 6.0f, active ? colours::raisedHover : colours::raised);
    canvas.strokeRoundedRect(field, 6.0f, 1.0f, active ? colours::dim : colours::border);
    canvas.text({field.x, field.y, field.w, field.h - 4.0f}, text, 11.0f, colours::text, Align::centre,
                Weight::bold);
    const float track = field.w - 16.0f;
    // Steps count the moves between texts, so there is one more position than steps. With 3 steps
    // and a track of 80, each share is 20; a value of 0.667 rounds to step 2 and marks 40 to 60,
    // and step 3 ends exactly at the track's end.
    const float share = track / static_cast<float>(steps + 1);
    const float step = std::round(value * static_cast<float>(steps));
    canvas.fillRoundedRect({field.x + 8.0f, field.bottom() - 6.0f, track, 2.0f}, 1.0f, colours::border);
    canvas.fillRoundedRect({field.x + 8.0f + step * share, field.bottom() - 6.0f, share, 2.0f}, 1.0f,
                           active ? colours::text : colours::wave);
}

}  // namespace

// Repaints the whole editor from the view model, the snapshot and the current hover, press and
// drag. It asks the host for values, names and texts but changes none of them. Later shapes cover
// earlier ones, so the order of the sections is also their stacking order.
void Editor::draw(Canvas& canvas) {
    dirty_ = false;
    for (std::int32_t i = 0; i < kDisplayParameters; ++i) {
        // Kept for update(), which compares these with the current values to notice a change that
        // came without a new snapshot. Slots past the host's count hold zero and are not compared.
        drawnValues_[i] = i < host_.parameterCount() ? shownValue(i) : 0.0f;
    }
    const ViewModel& v = view_;
    const DisplaySnapshot& s = snapshot_;
    // Falls from 1 to 0 over kActionLit seconds, measured at the time of the last update(), not of
    // this call. Half the time left gives 0.5.
    const float lit = litUntil_ > now_ ? static_cast<float>((litUntil_ - now_) / kActionLit) : 0.0f;

    canvas.fillRect({0.0f, 0.0f, static_cast<float>(kLogicalWidth), static_cast<float>(kLogicalHeight)},
                    colours::background);

    // ---- Header: the name, then the loop's switches as chips from the right ----
    canvas.text({16.0f, 0.0f, 200.0f, layout_.header.h}, "VORNELIO", 16.0f, colours::text, Align::left,
                Weight::bold);
    canvas.text({112.0f, 0.0f, 200.0f, layout_.header.h}, "feedback looper", 12.0f, colours::dim,
                Align::left);
    // Each chip's width follows its text, so the edge is handed on from call to call and a longer
    // label pushes the later chips left.
    float right = layout_.header.right() - 12.0f;
    right = chip(canvas, right, v.valid ? v.lengthText : "-", colours::text, v.valid);
    right = chip(canvas, right, v.channelsText, colours::dim, v.valid);
    right = chip(canvas, right, v.octaveDown ? "OCTAVE DOWN" : "OCTAVE", colours::octave, v.octaveDown);
    right = chip(canvas, right, v.reverse ? "\u25C0 REVERSE" : "FORWARD \u25B6", colours::reverse, v.reverse);
    const bool recording = v.record == RecordState::recording;
    const bool fading = v.record == RecordState::fading;
    // The strength has a floor of 0.25, so the chip stays visible while the gain fades towards
    // zero. When neither recording nor fading, the chip is unlit and the strength goes unused.
    chip(canvas, right, fading ? "FADE" : "REC", colours::record, recording || fading,
         recording ? 1.0f : std::max(v.recordGain, 0.25f));
    canvas.line(0.0f, layout_.header.bottom(), static_cast<float>(kLogicalWidth), layout_.header.bottom(),
                1.0f, colours::border);

    // ---- The waveform ----
    const Rect& w = layout_.waveform;
    canvas.fillRoundedRect(w, 8.0f, colours::panel);
    // The pedal's state frames the loop: red while recording, fading with the input's gain after it.
    const float recordStrength = recording ? 1.0f : fading ? v.recordGain : 0.0f;
    // The frame keeps a base opacity of 0.3 as long as there is gain: a gain of 0.5 gives 0.65. At
    // zero it drops back to the thin plain border.
    canvas.strokeRoundedRect(
        w, 8.0f, recordStrength > 0.0f ? 2.0f : 1.0f,
        recordStrength > 0.0f ? colours::record.withAlpha(0.3f + 0.7f * recordStrength) : colours::border);
    // The 22 units above and below the plot hold the flag, the play head's tab and the recording
    // meter at the top, and the ticks, seconds and position text at the bottom.
    const Rect plot = w.inset(10.0f, 22.0f);
    const float columnW = plot.w / static_cast<float>(kOverviewColumns);
    // Any channel count other than 2 is drawn as one lane from the first overview channel.
    const int lanes = v.channels == 2 ? 2 : 1;
    const float laneH = plot.h / static_cast<float>(lanes);
    // The matching popClip stands after the loop, so the early continue for a view without data
    // cannot skip it.
    canvas.pushClip(w);
    for (int lane = 0; lane < lanes; ++lane) {
        // With a plot 106 high and two lanes, each is 53 high, the centres lie at 26.5 and 79.5,
        // and half is 24.5; the 2 units taken off keep neighbouring lanes apart.
        const float centre = plot.y + laneH * (static_cast<float>(lane) + 0.5f);
        const float half = laneH / 2.0f - 2.0f;
        canvas.line(plot.x, centre, plot.right(), centre, 1.0f, colours::border);
        if (!v.valid) {
            continue;
        }
        float top[kOverviewColumns];
        float bottom[kOverviewColumns];
        float idleTop[kOverviewColumns];
        float idleBottom[kOverviewColumns];
        const OverviewChannel& channel = s.overview[lane];
        for (int c = 0; c < kOverviewColumns; ++c) {
            // Clamped so that a sample beyond full scale stops at the lane's edge instead of
            // running into the other lane.
            const float hi = std::clamp(channel.max[c], -1.0f, 1.0f);
            const float lo = std::clamp(channel.min[c], -1.0f, 1.0f);
            // Silence still shows as a hairline; a column not rebuilt yet shows as a dim one.
            const bool current = s.columnCurrent[c];
            // y grows downwards, so the maximum gives the top. With centre 100 and half 40, a
            // range of -0.25 to 0.5 runs from 80 to 110, and silence from 99.5 to 100.5. A column
            // belongs to one pair of arrays; in the other its top equals its bottom, which makes
            // columns() skip it.
            top[c] = current ? std::min(centre - hi * half, centre - 0.5f) : centre;
            bottom[c] = current ? std::max(centre - lo * half, centre + 0.5f) : centre;
            idleTop[c] = current ? centre : centre - 0.5f;
            idleBottom[c] = current ? centre : centre + 0.5f;
        }
        canvas.columns(plot.x, columnW, idleTop, idleBottom, kOverviewColumns, colours::rebuilding);
        canvas.columns(plot.x, columnW, top, bottom, kOverviewColumns,
                       lane == 0 ? colours::wave : colours::waveRight);
        if (lanes == 2) {
            canvas.text({plot.x + 2.0f, centre - half, 20.0f, 14.0f}, lane == 0 ? "L" : "R", 10.0f,
                        colours::faint, Align::left, Weight::bold);
        }
    }
    canvas.popClip();
    if (v.valid) {
        // The mark: a dashed amber line with its flag.
        const float markX = plot.x + static_cast<float>(v.markFraction) * plot.w;
        // Dashes of 3 with gaps of 3; the minimum trims the last dash at the plot's lower edge.
        for (float y = plot.y; y < plot.bottom(); y += 6.0f) {
            canvas.line(markX, y, markX, std::min(y + 3.0f, plot.bottom()), 1.0f, colours::mark);
        }
        canvas.fillRoundedRect({markX - 1.0f, w.y + 5.0f, 16.0f, 13.0f}, 3.0f, colours::mark);
        canvas.text({markX - 1.0f, w.y + 5.0f, 16.0f, 13.0f}, "M", 9.0f, colours::background, Align::centre,
                    Weight::bold);
        // The play head, with a tab at its top that points the way it plays.
        const float headX = plot.x + (static_cast<float>(v.playColumn) + 0.5f) * columnW;
        // Placed at the middle of its column, so it moves column by column, while the mark is
        // placed by a continuous fraction.
        canvas.line(headX, w.y + 4.0f, headX, w.bottom() - 4.0f, 2.0f, colours::playHead);
        const Colour tabColour = v.reverse ? colours::reverse : colours::playHead;
        // The tab hangs on the side the head moves towards: to the right in forward play, to the
        // left in reverse. Either way it overlaps the line's 2 units, so the two read as one
        // shape.
        const Rect tab{v.reverse ? headX - 17.0f : headX - 1.0f, w.y + 4.0f, 18.0f, 14.0f};
        canvas.fillRoundedRect(tab, 3.0f, tabColour);
        canvas.text(tab, v.reverse ? "\u25C0" : "\u25B6", 8.0f, colours::background, Align::centre);
        // A tick every second (or every few, for a long loop), along the bottom.
        const double length = v.lengthSeconds;
        // Also keeps the division by the length below from meeting zero.
        if (length > 0.0) {
            double step = 1.0;
            // Takes the smallest step that divides the loop into at most 12 parts: 45 seconds
            // gives 45, then 22.5, then 9 parts, so the step is 5. When none is large enough, the
            // last candidate stays.
            for (const double candidate : {1.0, 2.0, 5.0, 10.0, 30.0, 60.0, 120.0}) {
                step = candidate;
                if (length / candidate <= 12.0) {
                    break;
                }
            }
            // Starts one step in and stops short of the length, so neither edge of the plot gets a
            // tick.
            for (double t = step; t < length; t += step) {
                const float x = plot.x + static_cast<float>(t / length) * plot.w;
                canvas.line(x, plot.bottom() + 2.0f, x, plot.bottom() + 6.0f, 1.0f, colours::faint);
                // The tick is drawn regardless, but its number is left out where the position text
                // stands at the lower left, and near the right edge, where half of its 40-unit box
                // would leave the panel.
                if (x > w.x + 130.0f && x < w.right() - 30.0f) {
                    canvas.text({x - 20.0f, plot.bottom() + 5.0f, 40.0f, 14.0f},
                                std::to_string(static_cast<int>(t)) + " s", 9.0f, colours::faint,
                                Align::centre);
                }
            }
        }
        canvas.text({w.x + 10.0f, w.bottom() - 20.0f, 200.0f, 18.0f}, v.positionText + "  /  " + v.lengthText,
                    11.0f, colours::dim, Align::left);
        if (recording || fading) {
            const Rect rec{w.right() - 92.0f, w.y + 4.0f, 82.0f, 16.0f};
            canvas.fillRoundedRect({rec.x, rec.y + 4.0f, 8.0f, 8.0f}, 4.0f,
                                   colours::record.withAlpha(recording ? 1.0f : v.recordGain));
            canvas.text({rec.x + 12.0f, rec.y, 40.0f, rec.h}, recording ? "REC" : "FADE", 11.0f,
                        colours::record.withAlpha(recording ? 1.0f : 0.4f + 0.6f * v.recordGain), Align::left,
                        Weight::bold);
            // The input's gain into the loop, as it ramps up and fades out.
            const Rect meter{rec.x + 46.0f, rec.y + 6.0f, 36.0f, 4.0f};
            canvas.fillRoundedRect(meter, 2.0f, colours::raised);
            // The fill grows from the left: a gain of 0.25 covers 9 of the 36 units.
            canvas.fillRoundedRect({meter.x, meter.y, meter.w * v.recordGain, meter.h}, 2.0f,
                                   colours::record);
        }
        // Stays until the overview is complete; meanwhile the missing columns show as the dim
        // hairlines drawn above.
        if (s.currentColumns < kOverviewColumns) {
            canvas.text({w.right() - 210.0f, w.bottom() - 20.0f, 200.0f, 16.0f}, "reading the loop\u2026",
                        10.0f, colours::dim, Align::right);
        }
    } else {
        canvas.text(w, "waiting for audio\u2026", 13.0f, colours::dim, Align::centre);
    }

    // ---- Transport: record latch, new loop, the last action ----
    canvas.text({layout_.transport.x + 112.0f, layout_.transport.y, 76.0f, layout_.transport.h}, "NEW LOOP",
                10.0f, colours::dim, Align::left, Weight::bold);
    // These are the same rectangles that actionAt tests, so what is drawn here is exactly what a
    // click hits.
    for (const Control& control : layout_.controls) {
        const Rect& r = control.rect;
        // A pressed control counts as hovered, so it keeps its highlight when the pointer leaves
        // it before the button is released.
        const bool hover = control.action == hover_ || control.action == pressed_;
        const Colour face = control.action == pressed_ ? colours::border
                            : hover                    ? colours::raisedHover
                                                       : colours::raised;
        switch (control.action.kind) {
            case ActionKind::recordLatch: {
                // The state comes from the view model, not from the click, so the button turns
                // only once a snapshot reports the change. Editor::press reads the same state to
                // choose which pedal value to send.
                const Colour ring = recording ? colours::record
                                    : fading  ? colours::record.withAlpha(v.recordGain)
                                              : colours::border;
                canvas.fillRoundedRect(r, 6.0f, recording ? colours::record.withAlpha(0.22f) : face);
                canvas.strokeRoundedRect(r, 6.0f, 1.0f, ring);
                // The dot never goes fully dark: its opacity runs from 0.35 without gain to 1 at
                // full gain, for example 0.675 at half.
                canvas.fillRoundedRect(
                    {r.x + 14.0f, r.centreY() - 6.0f, 12.0f, 12.0f}, 6.0f,
                    recording ? colours::record : colours::record.withAlpha(0.35f + 0.65f * v.recordGain));
                canvas.text({r.x + 32.0f, r.y, r.w - 36.0f, r.h}, recording ? "RECORDING" : "RECORD", 11.0f,
                            recording ? colours::text : colours::dim, Align::left, Weight::bold);
                break;
            }
            case ActionKind::newLoop: {
                canvas.fillRoundedRect(r, 5.0f, face);
                // The mask drops the MIDI channel from the status, so a message on any channel
                // lights its button. The value is clamped to the buttons there are: 0 lights
                // button 1, and 100 lights button 8.
                const bool last = lit > 0.0f && (s.action.message.status & 0xF0) == kControlChange &&
                                  s.action.message.data1 == kNewLoopController &&
                                  std::clamp<int>(s.action.message.data2, 1, 8) == control.action.index;
                if (last) {
                    canvas.strokeRoundedRect(r, 5.0f, 1.5f, outcomeColour(v.actionOutcome).withAlpha(lit));
                }
                canvas.text(r, std::to_string(control.action.index), 12.0f, colours::text, Align::centre,
                            Weight::bold);
                break;
            }
            case ActionKind::loopKey: {
                const LoopKey& key = kLoopKeys[control.action.index];
                // Matched by note number alone, whatever the channel or velocity, so a key played
                // on a keyboard lights the same button as a click.
                const bool last = lit > 0.0f && (s.action.message.status & 0xF0) == kNoteOn &&
                                  s.action.message.data1 == key.note;
                // A standing state, shown as a bar for as long as the loop is reversed or an
                // octave down. It is independent of the fading light for the last action, and a
                // key can show both.
                const bool on = (key.action == LoopAction::reverse && v.reverse) ||
                                (key.action == LoopAction::octave && v.octaveDown);
                const Colour accent = key.action == LoopAction::octave ? colours::octave : colours::reverse;
                canvas.fillRoundedRect(r, 6.0f, face);
                if (on) {
                    canvas.fillRoundedRect({r.x + 3.0f, r.y + 6.0f, 3.0f, r.h - 12.0f}, 1.5f, accent);
                }
                if (last) {
                    const Colour outcome = outcomeColour(v.actionOutcome);
                    canvas.fillRoundedRect(r, 6.0f, outcome.withAlpha(0.25f * lit));
                    canvas.strokeRoundedRect(r, 6.0f, 1.5f, outcome.withAlpha(lit));
                }
                const Rect label = r.inset(11.0f, 0.0f);
                // A long name ("Mix with reverse") gets a smaller size rather than run into its note.
                const std::string note = noteName(key.note);
                // The name gets what the note and a gap of 6 leave. With a label of 126 and a note
                // of 20, the room is 100; a name 125 wide at size 11.5 then shrinks to 11.5 * 100
                // / 125 = 9.2.
                const float room = label.w - canvas.textWidth(note, 10.0f) - 6.0f;
                const float nameWidth = canvas.textWidth(key.name, 11.5f, Weight::bold);
                const float nameSize =
                    nameWidth > room && nameWidth > 0.0f ? 11.5f * room / nameWidth : 11.5f;
                canvas.text(label, key.name, nameSize, colours::text, Align::left, Weight::bold);
                canvas.text(label, note, 10.0f, colours::dim, Align::right);
                break;
            }
            case ActionKind::parameter: {
                const std::int32_t index = control.action.index;
                // A value outside 0 to 1 would carry the knob's arc past its end or the choice's
                // mark off its track.
                const float value = std::clamp(shownValue(index), 0.0f, 1.0f);
                // During a drag the pointer may be far from the control, and hover_ is not
                // updated, so the dragged index also counts.
                const bool active = hover || index == dragIndex_;
                const std::int32_t steps = host_.parameterSteps(index);
                if (steps > 0) {
                    drawChoice(canvas, r, host_.parameterName(index), host_.parameterText(index, value),
                               value, steps, active);
                } else {
                    drawKnob(canvas, r, host_.parameterName(index), host_.parameterText(index, value), value,
                             active);
                }
                break;
            }
            case ActionKind::none: break;
        }
    }

    // The last action, lit for a moment in its outcome's colour, or a refused click.
    const Rect& a = layout_.actionLine;
    canvas.fillRoundedRect(a, 6.0f, colours::panel);
    // A notice goes before the last action. It yields early when a new action arrives, because
    // update() then resets noticeUntil_.
    if (noticeUntil_ > now_) {
        canvas.strokeRoundedRect(a, 6.0f, 1.0f, colours::failed);
        canvas.text(a.inset(10.0f, 0.0f), notice_, 11.0f, colours::failed, Align::left);
    } else if (v.actionSequence != 0 && !v.actionText.empty()) {
        // Only the light fades: the border returns to its plain colour and the text to dim, but
        // the line stays readable until another action replaces it.
        const Colour outcome = outcomeColour(v.actionOutcome);
        canvas.strokeRoundedRect(a, 6.0f, 1.0f, mix(colours::border, outcome, lit));
        std::string line = v.actionText;
        // The branch has checked that the text is not empty, so there is a first character. The
        // cast is needed because toupper is undefined for negative values, which a char outside
        // ASCII may have.
        line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        canvas.text(a.inset(10.0f, 0.0f), line, 11.0f,
                    mix(colours::dim, lit > 0.0f ? colours::text : colours::dim, lit), Align::left);
        canvas.text(a.inset(10.0f, 0.0f), s.action.source == DisplayAction::Source::editor ? "mouse" : "MIDI",
                    9.0f, colours::faint, Align::right, Weight::bold);
    } else {
        // Reached while no action has been reported, or when the last one has no text.
        canvas.strokeRoundedRect(a, 6.0f, 1.0f, colours::border);
        canvas.text(a.inset(10.0f, 0.0f), "play a key or click one", 11.0f, colours::faint, Align::left);
    }
}

}  // namespace vornelio::editor
