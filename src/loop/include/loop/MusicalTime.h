// Musical time: how the CLAP, LV2 and live front-ends count a loop's length. The VST 2 module counts 44100
// elements a second whatever the rate, a stereo loop in elements, and takes the pedal as down above 64 and
// every MIDI channel alike (LoopRules.h); the engine keeps that count unless it is told to count musical
// time, which is a choice made once, when the instrument is made.
//
// In musical time a length counts frames at the host's rate, mono and stereo alike (a stereo loop holds two
// elements per frame). Controller 127 gives seconds or, with "Length in" at Bars, bars of the host's tempo
// and meter. The pedal is down from 64, as MIDI defines switch controllers. A control channel lets the
// player use the other fifteen channels of the same keyboard for music.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "loop/LoopRules.h"

namespace vornelio {

// Which count the engine follows.
enum class TimeCount : std::uint8_t {
    vst2,     // 44100 elements a second, stereo in elements, the pedal above 64, every channel
    musical,  // frames at the host's rate, bars of its tempo, the pedal from 64, a control channel
};

// What unit a host counts its tempo in. CLAP and VST 3 count quarter notes a minute, so a bar of n/d lasts
// n x 4 / d quarter notes; LV2 (time:beatsPerMinute with time:beatUnit) and JACK (beats_per_minute with
// beat_type) count beats of the meter's own unit, so a bar lasts n of them.
enum class TempoUnit : std::uint8_t { quarterNotes, meterBeats };

// A host's facts about musical time, as a front-end passes them on: the tempo and the meter.
struct HostTime {
    double tempo = 120.0;  // beats a minute, in `unit`
    TempoUnit unit = TempoUnit::quarterNotes;
    double beatsPerBar = 4.0;  // the meter's numerator
    double beatUnit = 4.0;     // its denominator
    friend constexpr bool operator==(const HostTime&, const HostTime&) = default;

    // Whether every fact is one a bar can be made of (a tempo and a meter above 0, all finite, and no
    // absurd ones); a front-end keeps the last sound facts rather than take others.
    bool isSound() const noexcept {
        return std::isfinite(tempo) && tempo >= 1.0 && tempo <= 1000.0 && std::isfinite(beatsPerBar) &&
               beatsPerBar >= 1.0 && beatsPerBar <= 64.0 && std::isfinite(beatUnit) && beatUnit >= 1.0 &&
               beatUnit <= 64.0;
    }
    // The tempo in quarter notes a minute, as the status line shows it.
    double quarterNotesPerMinute() const noexcept {
        return unit == TempoUnit::quarterNotes ? tempo : tempo * 4.0 / beatUnit;
    }
    // One bar, in seconds: 120 BPM in 4/4 gives 2 s.
    double barSeconds() const noexcept {
        const double beats = unit == TempoUnit::quarterNotes ? beatsPerBar * 4.0 / beatUnit : beatsPerBar;
        return beats * 60.0 / tempo;
    }
};

// Without tempo from the host: 120 BPM in 4/4.
inline constexpr HostTime kDefaultHostTime{};

enum class LengthUnit : std::uint8_t { seconds, bars };

// The longest loop in musical time: 16 seconds (8 bars of 4/4 at 120 BPM), as long as the reserve holds
// it. The reserve is sized for the rate up to kReserveRateLimit; above it, it stays at that size, which at
// 192 kHz still holds the 8 seconds controller 127 gives.
inline constexpr std::int32_t kLongestLoopSeconds = 16;
inline constexpr std::int32_t kReserveRateLimit = 96000;

// The host's rate as whole frames a second: at least 1, at most 1536000.
constexpr std::int64_t wholeRate(double sampleRate) noexcept {
    if (!(sampleRate >= 1.0)) {
        return kSamplesPerSecond;
    }
    return static_cast<std::int64_t>(std::min(sampleRate, 1536000.0) + 0.5);
}

// The frames one channel of the reserve's arrays holds a loop of, without the octave's room.
constexpr std::int32_t reserveFrames(double sampleRate) noexcept {
    return static_cast<std::int32_t>(kLongestLoopSeconds *
                                     std::min<std::int64_t>(wholeRate(sampleRate), kReserveRateLimit));
}

// The longest loop at a rate, in frames: the reserve's frames, or 8 seconds where these are more (above
// 192 kHz, where such a loop is allocated as it comes).
constexpr std::int32_t longestLoopFrames(double sampleRate) noexcept {
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(reserveFrames(sampleRate), kMaxLoopSeconds * wholeRate(sampleRate)));
}

// The room of each reserve array at a rate: the longest loop it holds in stereo, stretched an octave down.
constexpr std::int32_t musicalReserveLength(double sampleRate) noexcept {
    return 2 * 2 * reserveFrames(sampleRate);
}

// A bar at a rate, in frames (not rounded).
inline double barFrames(const HostTime& time, double sampleRate) noexcept {
    return time.barSeconds() * static_cast<double>(wholeRate(sampleRate));
}

// `bars` bars in frames, rounded to a whole frame, cut to the whole bars that fit in `longest` (at least one
// bar, and a single longer bar cut to `longest`).
inline std::int32_t barsToFrames(std::int32_t bars, double framesPerBar, std::int32_t longest) noexcept {
    const auto fitting = static_cast<std::int32_t>(std::floor(longest / framesPerBar));
    const std::int32_t count = std::clamp(fitting, 1, std::max(bars, 1));
    const double frames = std::round(count * framesPerBar);
    return static_cast<std::int32_t>(std::clamp(frames, 1.0, static_cast<double>(longest)));
}

// The frames of the loop that controller 127 makes with `value` in musical time, or 0 for no new loop
// (a data byte of 0x80 or more). `value` counts seconds or bars alike: 0 gives 4, more than 8 gives 8.
inline std::int32_t musicalLoopFrames(std::int8_t value, LengthUnit unit, const HostTime& time,
                                      double sampleRate) noexcept {
    const std::int32_t count = newLoopSeconds(value);
    if (count == 0) {
        return 0;
    }
    const std::int32_t longest = longestLoopFrames(sampleRate);
    if (unit == LengthUnit::seconds) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(count * wholeRate(sampleRate), longest));
    }
    return barsToFrames(count, barFrames(time, sampleRate), longest);
}

// The frames of a free take of `frames` frames once the pedal's release fixes it: as it is in Seconds, in
// Bars rounded to the nearest whole bar (at least one), never beyond `longest` and never less than one.
inline std::int32_t takeFrames(std::int32_t frames, LengthUnit unit, const HostTime& time, double sampleRate,
                               std::int32_t longest) noexcept {
    if (unit == LengthUnit::seconds) {
        return std::clamp(frames, 1, longest);
    }
    const double bar = barFrames(time, sampleRate);
    const auto bars = static_cast<std::int32_t>(std::max(1.0, std::round(frames / bar)));
    return barsToFrames(bars, bar, longest);
}

// The pedal in musical time: down from 64.
constexpr bool pedalDownFrom64(std::int8_t value) noexcept { return value >= kPedalThreshold; }

// What the player sets in musical time, besides the three values of the programs.
struct MusicalSettings {
    LengthUnit lengthIn = LengthUnit::seconds;
    std::int32_t controlChannel = 0;  // 0: every channel (Omni); 1 to 16: that channel only
    bool freeLength = false;
    friend constexpr bool operator==(const MusicalSettings&, const MusicalSettings&) = default;
};

// Whether a message (status byte with its channel) reaches the instrument on the control channel.
// Messages without a channel (0xF0 and above) never act anyway.
constexpr bool onControlChannel(std::uint8_t status, std::int32_t controlChannel) noexcept {
    return controlChannel == 0 || (status < 0xF0 && (status & 0x0F) == controlChannel - 1);
}

}  // namespace vornelio
