#include "editor/Layout.h"

#include <algorithm>

#include "loop/KeyMap.h"

namespace vornelio::editor {

namespace {

constexpr float kMargin = 12.0f;
constexpr float kGap = 6.0f;
constexpr float kChoiceRowHeight = 54.0f;

}  // namespace

Layout makeLayout(std::int32_t parameterCount) {
    Layout l;
    const std::int32_t count = std::clamp<std::int32_t>(parameterCount, 0, 6);
    const float width = static_cast<float>(kLogicalWidth);
    // A second row of parameters (the settings) takes its room from the waveform.
    const float lower = count > 3 ? 40.0f : 0.0f;
    l.header = {0.0f, 0.0f, width, 44.0f};
    l.waveform = {kMargin, 50.0f, width - 2 * kMargin, 150.0f - lower};
    l.transport = {kMargin, 208.0f - lower, width - 2 * kMargin, 34.0f};
    l.keys = {kMargin, 250.0f - lower, 462.0f, 100.0f + lower};
    l.parameters = {l.keys.right() + kMargin, l.keys.y, width - kMargin - (l.keys.right() + kMargin),
                    l.keys.h};

    // The transport row: the record latch, the new-loop buttons (1 to 8 seconds), the action line.
    const Rect record{l.transport.x, l.transport.y, 104.0f, l.transport.h};
    l.controls.push_back({record, {ActionKind::recordLatch, 0}});
    const float newLoopX = record.right() + 84.0f;  // room for the "NEW LOOP" caption
    constexpr float kSecondWidth = 26.0f;
    for (std::int32_t seconds = 1; seconds <= 8; ++seconds) {
        const Rect button{newLoopX + static_cast<float>(seconds - 1) * (kSecondWidth + 4.0f), l.transport.y,
                          kSecondWidth, l.transport.h};
        l.controls.push_back({button, {ActionKind::newLoop, seconds}});
    }
    const float actionX = newLoopX + 8 * (kSecondWidth + 4.0f) + kMargin;
    l.actionLine = {actionX, l.transport.y, l.transport.right() - actionX, l.transport.h};

    // The nine keys, three by three in the key map's order.
    const auto keyCount = static_cast<std::int32_t>(std::size(kLoopKeys));
    const float keyW = (l.keys.w - 2 * kGap) / 3.0f;
    const float keyH = (l.keys.h - 2 * kGap) / 3.0f;
    for (std::int32_t i = 0; i < keyCount; ++i) {
        const Rect key{l.keys.x + static_cast<float>(i % 3) * (keyW + kGap),
                       l.keys.y + static_cast<float>(i / 3) * (keyH + kGap), keyW, keyH};
        l.controls.push_back({key, {ActionKind::loopKey, i}});
    }

    // The parameters side by side, in rows of at most three: the first row's knobs, then a lower row for
    // the rest (the settings, drawn as choices).
    if (count > 0) {
        const std::int32_t perRow = std::min<std::int32_t>(count, 3);
        const float cellW = l.parameters.w / static_cast<float>(perRow);
        const float firstH = count > 3 ? l.parameters.h - kChoiceRowHeight : l.parameters.h;
        for (std::int32_t i = 0; i < count; ++i) {
            const bool first = i < perRow;
            const Rect cell{l.parameters.x + static_cast<float>(i % perRow) * cellW,
                            first ? l.parameters.y : l.parameters.y + firstH, cellW,
                            first ? firstH : kChoiceRowHeight};
            l.controls.push_back({cell.inset(2.0f, 0.0f), {ActionKind::parameter, i}});
        }
    }
    return l;
}

std::string noteName(std::int32_t note) {
    static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(kNames[((note % 12) + 12) % 12]) + std::to_string(note / 12 - 1);
}

std::string keyLabel(std::int32_t keyIndex) {
    const LoopKey& key = kLoopKeys[std::clamp<std::int32_t>(keyIndex, 0, std::size(kLoopKeys) - 1)];
    return std::string(key.name) + " \u00b7 " + noteName(key.note);
}

}  // namespace vornelio::editor
