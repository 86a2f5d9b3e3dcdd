/*
 * Turns the records of a host's CLAP input list into InstrumentEvents, one at a time and in list
 * order. ClapEventSource walks the list and passes each record to translateEvent, which checks the
 * record's event space and size, translates it by type, and refuses what the instrument has no use
 * for. Refused records are skipped, so a caller sees a shorter list, not gaps. An output argument
 * is to be used only after an answer of true, since a refusal may already have written to it.
 */
#include "ClapEvents.h"

#include <algorithm>
#include <cmath>

#include "instrument/ParameterList.h"

namespace vornelio {

namespace {

constexpr std::uint8_t kNoteOn = 0x90;

// Velocity is rounded by adding a half before the cast: 0.5 gives 63.5 + 0.5 = 64, and 1.0 gives
// 127.5, cut to 127. A faint 0.001 gives 0.627, cut to 0, which the clamp lifts to 1. The negated
// comparison also refuses a velocity that is not a number.
bool translateNoteOn(const clap::clap_event_note_t& note, InstrumentEvent& event) {
    if (note.key < 0 || note.key > 127 || !(note.velocity > 0.0)) {
        return false;
    }
    const double scaled = std::min(note.velocity, 1.0) * 127.0 + 0.5;
    const auto velocity = static_cast<std::uint8_t>(std::clamp(static_cast<int>(scaled), 1, 127));
    // A channel outside 0 to 15, such as a negative wildcard, becomes 0, so that the OR into the
    // status byte cannot disturb its upper half.
    const auto channel = static_cast<std::uint8_t>(note.channel >= 0 && note.channel < 16 ? note.channel : 0);
    event = InstrumentEvent::midiAt(note.header.time, kNoteOn | channel, static_cast<std::uint8_t>(note.key),
                                    velocity);
    return true;
}

// The test for a number must come before the clamp, because std::clamp hands NaN through
// unchanged.
bool translateParameter(const clap::clap_event_param_value_t& change, InstrumentEvent& event) {
    const ParameterInfo* info = findParameter(static_cast<std::int32_t>(change.param_id));
    if (info == nullptr || change.param_id >= kNumMusicalParams || std::isnan(change.value)) {
        return false;
    }
    event = InstrumentEvent::parameterAt(
        change.header.time, static_cast<std::int32_t>(change.param_id),
        static_cast<float>(std::clamp(change.value, info->minimum, info->maximum)));
    return true;
}

}  // namespace

bool transportTime(const clap::clap_event_transport_t& transport, HostTime& time) noexcept {
    if ((transport.flags & clap::CLAP_TRANSPORT_HAS_TEMPO) == 0) {
        return false;
    }
    // Starts from the default so that the meter has a value when the record carries no time
    // signature.
    time = kDefaultHostTime;
    time.tempo = transport.tempo;
    time.unit = TempoUnit::quarterNotes;
    if ((transport.flags & clap::CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0) {
        time.beatsPerBar = transport.tsig_num;
        time.beatUnit = transport.tsig_denom;
    }
    return time.isSound();
}

namespace {}  // namespace

bool translateEvent(const clap::clap_event_header_t* header, InstrumentEvent& event) noexcept {
    if (header == nullptr || header->space_id != clap::CLAP_CORE_EVENT_SPACE_ID) {
        return false;
    }
    // Each case checks the size before it reads past the header, so a record shorter than its type
    // is never read beyond its end.
    switch (header->type) {
        case clap::CLAP_EVENT_NOTE_ON:
            return header->size >= sizeof(clap::clap_event_note_t) &&
                   translateNoteOn(*reinterpret_cast<const clap::clap_event_note_t*>(header), event);
        case clap::CLAP_EVENT_MIDI: {
            if (header->size < sizeof(clap::clap_event_midi_t)) {
                return false;
            }
            const auto& midi = *reinterpret_cast<const clap::clap_event_midi_t*>(header);
            event = InstrumentEvent::midiAt(header->time, midi.data[0], midi.data[1], midi.data[2]);
            return true;
        }
        case clap::CLAP_EVENT_TRANSPORT: {
            HostTime time;
            if (header->size < sizeof(clap::clap_event_transport_t) ||
                !transportTime(*reinterpret_cast<const clap::clap_event_transport_t*>(header), time)) {
                return false;
            }
            event = InstrumentEvent::timeAt(header->time, time);
            return true;
        }
        case clap::CLAP_EVENT_PARAM_VALUE:
            return header->size >= sizeof(clap::clap_event_param_value_t) &&
                   translateParameter(*reinterpret_cast<const clap::clap_event_param_value_t*>(header),
                                      event);
        default: return false;
    }
}

ClapEventSource::ClapEventSource(const clap::clap_input_events_t* list, bool parametersOnly) noexcept
    : list_(list), parametersOnly_(parametersOnly) {
    // The size is read once here and stays 0 for an unusable list, so next() never calls a null
    // function.
    if (list_ != nullptr && list_->size != nullptr && list_->get != nullptr) {
        size_ = list_->size(list_);
    }
}

bool ClapEventSource::next(InstrumentEvent& event) noexcept {
    while (next_ < size_) {
        // next_ moves on even when the record is refused, which is what ends the loop. The kind is
        // tested after translation, so with parametersOnly a skipped note may be left in event.
        if (translateEvent(list_->get(list_, next_++), event) &&
            (!parametersOnly_ || event.kind == InstrumentEvent::Kind::parameter)) {
            return true;
        }
    }
    return false;
}

}  // namespace vornelio
