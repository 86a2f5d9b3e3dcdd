// Where the ticks of a sequence fall in time. The tempo map gathers the Set Tempo events of all tracks
// (a type 1 file may keep them in any track) and places ticks on frames exactly, in integers; the bar
// map follows the time signatures. Both also answer the other way round, for a host that tells its
// plug-ins the musical position of a frame.
#pragma once

#include <cstdint>
#include <vector>

#include "midifile/MidiFile.h"

namespace midifile {

class TempoMap {
public:
    // `changes` in time order. Before the first change (and without any) the tempo is `initial`; the
    // rules make that 120 beats per minute.
    TempoMap(int ticksPerQuarter, const std::vector<TempoChange>& changes,
             std::uint32_t initialMicrosecondsPerQuarter = 500'000);

    // The frame nearest to `tick` at `sampleRate` frames a second; at most kLatestFrame.
    std::int64_t frameOf(std::uint64_t tick, std::uint32_t sampleRate) const;

    // The position in quarter notes and the tempo in beats per minute at `seconds` from the start.
    double quartersAt(double seconds) const;
    double beatsPerMinuteAt(double seconds) const;

    int ticksPerQuarter() const { return ticksPerQuarter_; }

    // Far beyond any render, and far from overflowing the arithmetic of those that use frames.
    static constexpr std::int64_t kLatestFrame = std::int64_t{1} << 50;

private:
    struct Segment {
        std::uint64_t tick;                    // where the tempo starts
        std::uint32_t microsecondsPerQuarter;  // the tempo
        double microsecondTicksBefore;         // microseconds x ticks per quarter up to `tick`, for seconds
        unsigned __int128 exactBefore;         // the same, exact, for frames
    };

    const Segment& segmentAtSeconds(double seconds) const;

    int ticksPerQuarter_;
    std::vector<Segment> segments_;  // at least one, from tick 0
};

struct Bar {
    double startQuarters = 0.0;  // where the bar that holds the position begins, in quarter notes
    int numerator = 4;
    int denominator = 4;
    std::int64_t number = 0;  // the bar's number, counted from 0
};

class BarMap {
public:
    // `signatures` in time order; each starts a bar. Before the first the meter is `initial`.
    BarMap(int ticksPerQuarter, const std::vector<TimeSignature>& signatures,
           TimeSignature initial = TimeSignature{});

    Bar barAt(double quarters) const;

private:
    struct Segment {
        double startQuarters;
        int numerator;
        int denominator;
        std::int64_t barsBefore;  // bars begun before it; a bar cut short by a new meter counts
    };
    std::vector<Segment> segments_;  // at least one, from 0
};

}  // namespace midifile
