#include "live/StatusLine.h"

#include <algorithm>
#include <cstdio>

namespace live {

namespace {

constexpr int kBarCells = 16;

// The play position as a bar: the part of the lap behind the position, the position itself pointing the
// way the loop plays, and the part ahead.
std::string positionBar(const StatusView& view) {
    std::string bar(kBarCells, '.');
    int cell = 0;
    if (view.loopLength > 0) {
        const std::int64_t position = std::clamp(view.playPos, 0, view.loopLength - 1);
        cell = static_cast<int>(position * kBarCells / view.loopLength);
    }
    std::fill(bar.begin(), bar.begin() + cell, '=');
    bar[static_cast<std::size_t>(cell)] = view.reverse ? '<' : '>';
    return "[" + bar + "]";
}

}  // namespace

double loopSeconds(const StatusView& view) {
    const int channels = view.channels == 2 ? 2 : 1;
    return view.sampleRate > 0.0 ? view.loopLength / static_cast<double>(channels) / view.sampleRate : 0.0;
}

std::string formatStatus(const StatusView& view, int width) {
    const char* state = view.recording ? "REC " : view.fading ? "fade" : "play";
    char text[256];
    int used =
        std::snprintf(text, sizeof text,
                      "%s %5.2f s %s %s %-5s| P%d %s fb %.2f loop %.2f dry %.2f | "
                      "xruns %u DSP %.1f%%",
                      state, loopSeconds(view), positionBar(view).c_str(), view.reverse ? "rev" : "fwd",
                      view.octaveDown ? "oct-" : "", static_cast<int>(view.program), view.programName.c_str(),
                      static_cast<double>(view.values[0]), static_cast<double>(view.values[1]),
                      static_cast<double>(view.values[2]), static_cast<unsigned>(view.xruns),
                      static_cast<double>(view.dspLoad));
    std::string line(text, static_cast<std::size_t>(std::clamp(used, 0, static_cast<int>(sizeof text) - 1)));
    if (view.take) {
        used = std::snprintf(text, sizeof text, " | take %.1f s", view.take->seconds);
        line.append(text, static_cast<std::size_t>(std::max(used, 0)));
        if (view.take->overruns > 0) {
            used =
                std::snprintf(text, sizeof text, " overruns %u", static_cast<unsigned>(view.take->overruns));
            line.append(text, static_cast<std::size_t>(std::max(used, 0)));
        }
        if (view.take->failed) {
            line += " DISK FAILED";
        }
    }
    if (width > 0 && line.size() > static_cast<std::size_t>(width)) {
        line.resize(static_cast<std::size_t>(width));
    }
    return line;
}

}  // namespace live
