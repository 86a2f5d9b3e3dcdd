/*
 * Turns tempo and meter changes into lists of segments with running totals, so that a query finds
 * its segment by binary search and computes only from that segment's start. Time is held as
 * microseconds times ticks per quarter, which postpones the division by the resolution until a
 * query. Frames come from the integer total, while seconds are matched against the floating-point
 * one. Both constructors build their lists in one pass and rely on changes arriving in time order.
 */
#include "midifile/TempoMap.h"

#include <algorithm>
#include <cmath>

namespace midifile {

namespace {
constexpr double kMicrosecondsPerSecond = 1.0e6;
}  // namespace

TempoMap::TempoMap(int ticksPerQuarter, const std::vector<TempoChange>& changes,
                   std::uint32_t initialMicrosecondsPerQuarter)
    : ticksPerQuarter_(std::max(ticksPerQuarter, 1)) {
    segments_.push_back({0, initialMicrosecondsPerQuarter, 0.0, 0});
    for (const TempoChange& change : changes) {
        Segment& last = segments_.back();
        // A change at tick 0 therefore replaces the initial tempo, and segment ticks stay strictly
        // rising for the binary searches.
        if (change.tick == last.tick) {
            last.microsecondsPerQuarter = change.microsecondsPerQuarter;  // the later change at a tick wins
            continue;
        }
        // Unsigned, so a change earlier than the last segment would wrap to a huge count.
        const std::uint64_t ticks = change.tick - last.tick;
        // The new element is built from `last` before the vector can grow; growth may invalidate
        // that reference, so each turn fetches it anew.
        segments_.push_back(
            {change.tick, change.microsecondsPerQuarter,
             last.microsecondTicksBefore + static_cast<double>(ticks) * last.microsecondsPerQuarter,
             last.exactBefore + static_cast<unsigned __int128>(ticks) * last.microsecondsPerQuarter});
    }
}

std::int64_t TempoMap::frameOf(std::uint64_t tick, std::uint32_t sampleRate) const {
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                        [](std::uint64_t t, const Segment& s) { return t < s.tick; });
    // Never before the beginning: the first segment starts at tick 0 and no unsigned tick is less.
    const Segment& segment = *(after - 1);
    // Ticks reach 2^60 at most (a track of 4 GB of the longest delta times) and tempos 2^24, so the
    // products stay far below 2^128.
    const unsigned __int128 microsecondTicks =
        segment.exactBefore +
        static_cast<unsigned __int128>(tick - segment.tick) * segment.microsecondsPerQuarter;
    const unsigned __int128 divisor = static_cast<unsigned __int128>(ticksPerQuarter_) * 1'000'000u;
    // Half the divisor rounds to the nearest frame. At 480 ticks per quarter, tempo 500000 and
    // 48000 Hz, tick 960 gives 480000000 * 48000 / 480000000 = frame 48000.
    const unsigned __int128 frame = (microsecondTicks * sampleRate + divisor / 2) / divisor;
    return frame > static_cast<unsigned __int128>(kLatestFrame) ? kLatestFrame
                                                                : static_cast<std::int64_t>(frame);
}

const TempoMap::Segment& TempoMap::segmentAtSeconds(double seconds) const {
    const double microsecondTicks = seconds * kMicrosecondsPerSecond * ticksPerQuarter_;
    const auto after =
        std::upper_bound(segments_.begin(), segments_.end(), microsecondTicks,
                         [](double t, const Segment& s) { return t < s.microsecondTicksBefore; });
    // A negative time precedes every segment and takes the first one.
    return *(after == segments_.begin() ? after : after - 1);
}

double TempoMap::quartersAt(double seconds) const {
    const Segment& segment = segmentAtSeconds(seconds);
    const double since = seconds * kMicrosecondsPerSecond * ticksPerQuarter_ - segment.microsecondTicksBefore;
    return static_cast<double>(segment.tick) / ticksPerQuarter_ +
           since / segment.microsecondsPerQuarter / ticksPerQuarter_;
}

double TempoMap::beatsPerMinuteAt(double seconds) const {
    return 60.0 * kMicrosecondsPerSecond / segmentAtSeconds(seconds).microsecondsPerQuarter;
}

BarMap::BarMap(int ticksPerQuarter, const std::vector<TimeSignature>& signatures, TimeSignature initial) {
    const double ticks = std::max(ticksPerQuarter, 1);
    segments_.push_back({0.0, initial.numerator, initial.denominator, 0});
    for (const TimeSignature& signature : signatures) {
        const double start = static_cast<double>(signature.tick) / ticks;
        Segment& last = segments_.back();
        if (start <= last.startQuarters) {
            last = {last.startQuarters, signature.numerator, signature.denominator, last.barsBefore};
        } else {
            const double barLength = 4.0 * last.numerator / last.denominator;
            // Rounds a cut bar up: in 4/4 a change at quarter 6 gives 1.5, so 2 bars. The small
            // subtraction keeps rounding noise just above a whole number from adding a bar.
            const auto bars =
                static_cast<std::int64_t>(std::ceil((start - last.startQuarters) / barLength - 1e-9));
            segments_.push_back({start, signature.numerator, signature.denominator, last.barsBefore + bars});
        }
    }
}

Bar BarMap::barAt(double quarters) const {
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), quarters,
                                        [](double q, const Segment& s) { return q < s.startQuarters; });
    const Segment& segment = *(after == segments_.begin() ? after : after - 1);
    const double barLength = 4.0 * segment.numerator / segment.denominator;
    // Positions before the start are held at the segment's first bar.
    const double bars = std::floor(std::max(quarters - segment.startQuarters, 0.0) / barLength);
    return {segment.startQuarters + bars * barLength, segment.numerator, segment.denominator,
            segment.barsBefore + static_cast<std::int64_t>(bars)};
}

}  // namespace midifile
