// The waveform picture of a render: the input's channels and the two output channels one above the
// other over a common time axis, with a line and a label for every marked MIDI event, drawn with cairo.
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

// Draws the picture into the pending file as PNG; throws RenderError when cairo cannot write it.
void writePlot(PendingFile& file, const PlotData& data);

}  // namespace render
