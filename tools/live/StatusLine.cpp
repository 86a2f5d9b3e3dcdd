#include "live/StatusLine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "live/Text.h"

namespace live {

namespace {

constexpr int kBarCells = 16;

std::int32_t barCell(std::int32_t position, std::int32_t loopLength) {
    if (loopLength <= 0) {
        return 0;
    }
    const std::int64_t clamped = std::clamp(position, 0, loopLength - 1);
    return static_cast<std::int32_t>(clamped * kBarCells / loopLength);
}

// The play position as a bar: the part of the lap behind the position, the position itself pointing the
// way the loop plays, and the part ahead; the mark shows as '|' where the position does not cover it.
std::string positionBar(const StatusView& view) {
    std::string bar(kBarCells, '.');
    const std::int32_t cell = barCell(view.playPos, view.loopLength);
    std::fill(bar.begin(), bar.begin() + cell, '=');
    bar[static_cast<std::size_t>(barCell(view.markPos, view.loopLength))] = '|';
    bar[static_cast<std::size_t>(cell)] = view.reverse ? '<' : '>';
    return "[" + bar + "]";
}

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string printed(const char* format, ...) {
    char text[128];
    va_list arguments;
    va_start(arguments, format);
    const int used = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return std::string(text,
                       static_cast<std::size_t>(std::clamp(used, 0, static_cast<int>(sizeof text) - 1)));
}

// A peak in decibels of full scale, whole ones: "-12", "+3" past full scale, "-inf" for silence.
std::string decibels(float peak) {
    if (!(peak > 0.0f)) {
        return "-inf";
    }
    const long level = std::lround(20.0 * std::log10(static_cast<double>(peak)));
    return (level > 0 ? "+" : "") + std::to_string(level);
}

// One piece of the line. Pieces of one group are joined by a space, groups by " | "; a piece of a lower
// rank joins only while the line still fits.
struct Piece {
    int group;
    int rank;  // 0 always shown, then 1, 2 ... as room allows
    std::string text;
};

std::string joined(const std::vector<Piece>& pieces, const std::vector<bool>& shown) {
    std::string line;
    int lastGroup = -1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!shown[i]) {
            continue;
        }
        if (!line.empty()) {
            line += pieces[i].group == lastGroup ? " " : " | ";
        }
        line += pieces[i].text;
        lastGroup = pieces[i].group;
    }
    return line;
}

std::vector<Piece> pieces(const StatusView& view) {
    using FreeTake = StatusView::FreeTake;
    const char* state = view.freeTake == FreeTake::taking    ? "TAKE"
                        : view.freeTake == FreeTake::waiting ? "wait"
                        : view.recording                     ? "REC "
                        : view.fading                        ? "fade"
                                                             : "play";
    std::vector<Piece> line = {
        {0, 0, printed("%s %5.2f s", state, loopSeconds(view))},
        {0, 0, positionBar(view)},
        {0, 0, view.reverse ? "rev" : "fwd"},
    };
    if (view.octaveDown) {
        line.push_back({0, 1, "oct-"});
    }
    if (view.takeAtLimit) {
        line.push_back({0, 0, "take hit the limit"});
    }

    line.push_back({1, 5, printed("P%d %s", static_cast<int>(view.program), view.programName.c_str())});
    line.push_back({1, 2,
                    printed("fb %.2f loop %.2f dry %.2f", static_cast<double>(view.values[0]),
                            static_cast<double>(view.values[1]), static_cast<double>(view.values[2]))});
    if (view.peaks) {
        line.push_back(
            {2, 3, "in " + decibels(view.peaks->input) + " out " + decibels(view.peaks->output) + " dB"});
    }
    line.push_back({2, 0, printed("xruns %u", static_cast<unsigned>(view.xruns))});
    line.push_back({2, 4, printed("DSP %.1f%%", static_cast<double>(view.dspLoad))});
    // The tempo matters most where the loops count bars.
    if (!view.tempo.empty()) {
        line.push_back({4, view.lengthInBars ? 1 : 6, view.tempo});
    }
    if (view.take) {
        line.push_back({3, 0, printed("take %.1f s", view.take->seconds)});
        if (view.take->overruns > 0) {
            line.push_back({3, 0, printed("overruns %u", static_cast<unsigned>(view.take->overruns))});
        }
        if (view.take->failed) {
            line.push_back({3, 0, "DISK FAILED"});
        }
    }
    return line;
}

}  // namespace

double loopSeconds(const StatusView& view) {
    return elementSeconds(view.loopLength, view.channels, view.sampleRate);
}

std::string tempoText(double tempo, double beatsPerBar, double beatUnit, bool fromTransport) {
    return printed("%g BPM %g/%g%s", tempo, beatsPerBar, beatUnit, fromTransport ? " (JACK)" : "");
}

std::string formatStatus(const StatusView& view, int width) {
    const std::vector<Piece> line = pieces(view);
    std::vector<bool> shown(line.size(), false);
    const int lowest = std::max_element(line.begin(), line.end(), [](const Piece& a, const Piece& b) {
                           return a.rank < b.rank;
                       })->rank;
    for (int rank = 0; rank <= lowest; ++rank) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i].rank != rank) {
                continue;
            }
            shown[i] = true;
            if (rank > 0 && width > 0 && joined(line, shown).size() > static_cast<std::size_t>(width)) {
                shown[i] = false;
            }
        }
    }
    std::string text = joined(line, shown);
    // Even what must be seen is cut on a terminal too narrow for it.
    if (width > 0 && text.size() > static_cast<std::size_t>(width)) {
        text.resize(static_cast<std::size_t>(width));
    }
    return text;
}

}  // namespace live
