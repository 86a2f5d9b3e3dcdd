// The waveform picture of a render: the input's channels and the output's channels one above the other
// over a common time axis and on one scale, with the full-scale lines, and with a line and (where there
// is room) a label for every marked MIDI event, drawn with cairo.
#pragma once

#include <string>
#include <vector>

#include "EventLabels.h"
#include "Waveform.h"

namespace render {

class PendingFile;

struct PlotLane {
    std::string name;  // "input L", "output R", ...
    const Waveform* waveform = nullptr;
    bool isOutput = false;
};

struct PlotData {
    std::string title;
    double sampleRate = 44100.0;
    std::int64_t totalFrames = 0;
    std::vector<PlotLane> lanes;
    std::vector<EventMark> marks;
};

// The width the waveforms should be gathered at, in picture columns.
int plotColumns();

// Draws the picture into the pending file as PNG and returns the number of event labels it had no room
// for; throws RenderError when cairo cannot write it.
int writePlot(PendingFile& file, const PlotData& data);

}  // namespace render
