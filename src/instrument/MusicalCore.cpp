// The instrument core in musical time: the settings, the host's tempo and meter, the rate that prepare
// counts, and what the status shows. The VST 2 count never reaches this file.
#include <algorithm>
#include <cmath>

#include "instrument/InstrumentCore.h"
#include "instrument/ParameterList.h"

namespace vornelio {

namespace {

// The settings packed a byte each: Length in, Control channel, Free length.
constexpr std::uint32_t pack(const MusicalSettings& s) {
    return static_cast<std::uint32_t>(s.lengthIn) | static_cast<std::uint32_t>(s.controlChannel) << 8 |
           (s.freeLength ? 1u : 0u) << 16;
}

constexpr MusicalSettings unpack(std::uint32_t bits) {
    MusicalSettings s;
    s.lengthIn = (bits & 0xFF) != 0 ? LengthUnit::bars : LengthUnit::seconds;
    s.controlChannel = static_cast<std::int32_t>((bits >> 8) & 0xFF);
    s.freeLength = ((bits >> 16) & 0xFF) != 0;
    return s;
}

// A meter published as one word: the tempo's unit in the top bit, then numerator and denominator in 15 and
// 16 bits.
constexpr std::uint32_t kMeterBeats = 1u << 31;
std::uint32_t packMeter(const HostTime& time) {
    return (time.unit == TempoUnit::meterBeats ? kMeterBeats : 0) |
           static_cast<std::uint32_t>(time.beatsPerBar) << 16 | static_cast<std::uint32_t>(time.beatUnit);
}

}  // namespace

void InstrumentCore::setSetting(std::int32_t index, float value) noexcept {
    const ParameterInfo* info = findParameter(index);
    if (timeCount_ != TimeCount::musical || info == nullptr || !info->stepped || std::isnan(value)) {
        return;
    }
    const auto step = static_cast<std::int32_t>(
        std::round(std::clamp(static_cast<double>(value), info->minimum, info->maximum)));
    // One writer at a time is the usual case; a compare-and-swap keeps two from losing each other's change.
    std::uint32_t bits = settings_.load(std::memory_order_relaxed);
    MusicalSettings next;
    do {
        next = unpack(bits);
        switch (index) {
            case kLengthIn: next.lengthIn = step != 0 ? LengthUnit::bars : LengthUnit::seconds; break;
            case kControlChannel: next.controlChannel = step; break;
            default: next.freeLength = step != 0; break;
        }
    } while (!settings_.compare_exchange_weak(bits, pack(next), std::memory_order_release,
                                              std::memory_order_relaxed));
}

float InstrumentCore::setting(std::int32_t index) const noexcept {
    if (timeCount_ != TimeCount::musical) {
        return 0.0f;
    }
    const MusicalSettings s = settings();
    switch (index) {
        case kLengthIn: return s.lengthIn == LengthUnit::bars ? 1.0f : 0.0f;
        case kControlChannel: return static_cast<float>(s.controlChannel);
        case kFreeLength: return s.freeLength ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

MusicalSettings InstrumentCore::settings() const noexcept {
    return unpack(settings_.load(std::memory_order_acquire));
}

void InstrumentCore::setHostTime(const HostTime& time) noexcept {
    if (timeCount_ == TimeCount::musical && time.isSound()) {
        engine_.setHostTime(time);
        timeFromHost_.store(true, std::memory_order_relaxed);
    }
}

HostTime InstrumentCore::timeInUse() const noexcept {
    HostTime time;
    time.tempo = tempoInUse_.load(std::memory_order_relaxed);
    const std::uint32_t meter = meterInUse_.load(std::memory_order_relaxed);
    if (meter != 0) {
        time.unit = (meter & kMeterBeats) != 0 ? TempoUnit::meterBeats : TempoUnit::quarterNotes;
        time.beatsPerBar = static_cast<double>((meter >> 16) & 0x7FFF);
        time.beatUnit = static_cast<double>(meter & 0xFFFF);
    }
    return time;
}

void InstrumentCore::prepareMusical(double sampleRate, bool blocksMayRun) noexcept {
    // While blocks may run (only a VST 2 host switches an instance on twice), nothing changes.
    if (blocksMayRun) {
        return;
    }
    // The untouched loop is remade for the channels of the blocks to come.
    engine_.startBlock(channels());
    engine_.countMusicalTime(sampleRate);
    if (!engine_.hasReserve()) {
        // A reserve made for another rate is gone; one for this rate is made now.
        pendingReserve_[0] = SampleBuffer{};
        pendingReserve_[1] = SampleBuffer{};
        mailboxes_.fetch_and(~kReserveWaits, std::memory_order_acq_rel);
        reserveMade_ = false;
    }
}

void InstrumentCore::startMusicalBlock() noexcept { engine_.setSettings(settings()); }

ActionRules InstrumentCore::actionRules(std::int8_t value) const noexcept {
    if (timeCount_ != TimeCount::musical) {
        return {};
    }
    const MusicalSettings now = settings();
    const double rate = sampleRate();
    return {longestLoopFrames(), musicalLoopFrames(value, now.lengthIn, engine_.hostTime(), rate),
            now.freeLength};
}

void InstrumentCore::publishMusical() noexcept {
    const HostTime& time = engine_.hostTime();
    tempoInUse_.store(time.tempo, std::memory_order_relaxed);
    meterInUse_.store(packMeter(time), std::memory_order_relaxed);
    freeTake_.store(static_cast<std::uint8_t>(engine_.freeTake()), std::memory_order_relaxed);
    takeAtLimit_.store(engine_.takeEndedAtLimit(), std::memory_order_relaxed);
}

}  // namespace vornelio
