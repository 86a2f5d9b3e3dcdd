// The host callback that every plug-in instance is given, and what it answers: the host's version,
// name and capabilities, the sample rate and block size, that it renders offline, and the time
// information of the block being processed, from the MIDI file's tempo map. VST 2 hands the callback
// nothing but the effect's record, and the tool renders one timeline at a time, so the callback's
// state belongs to the process. Plug-ins call it from the render's thread, or during `main`.
#pragma once

#include <cstdint>
#include <vector>

#include "midifile/TempoMap.h"
#include "vst/VstAbi.h"

namespace render {

struct HostTimeline {
    double sampleRate = 44100.0;
    int blockSize = 512;
    midifile::TempoMap tempo{960, {}};
    midifile::BarMap bars{960, {}};
};

// Set before any module is loaded: plug-ins may ask for the rate and the block size as soon as `main`
// makes them.
void setHostTimeline(const HostTimeline& timeline);

// The frame at which the audio that is processed next starts; set before every processing call.
void setHostPosition(std::int64_t frame);

// Where a frame of the render lies on the timeline, as every format's host tells its plug-ins.
struct TimelinePosition {
    double seconds = 0.0;
    double quarters = 0.0;  // quarter notes from the start
    double beatsPerMinute = 120.0;
    midifile::Bar bar;
};
TimelinePosition timelineAt(std::int64_t frame);
// The frames after `from` and before `to` at which the tempo or the meter changes, in order.
std::vector<std::int64_t> timelineChanges(std::int64_t from, std::int64_t to);
const HostTimeline& hostTimeline();

vst::intptr VST_CALL hostCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index,
                                  vst::intptr value, void* ptr, float opt);

}  // namespace render
