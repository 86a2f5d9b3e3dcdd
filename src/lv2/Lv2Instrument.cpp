#include "Lv2Instrument.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <new>

#include "lv2/atom/util.h"
#include "lv2/midi/midi.h"
#include "lv2/time/time.h"
#include "lv2display/DisplayProtocol.h"

namespace vornelio {

namespace {

constexpr char kLoopFileKey[] = "https://vornelio.example/plugins/VornelioVSTi/state#loopFile";
constexpr char kLoopBytesKey[] = "https://vornelio.example/plugins/VornelioVSTi/state#loopBytes";

}  // namespace

// The MIDI events, the UI's presses and the host's time:Position objects of an atom sequence, in its
// order; other events are passed over. A press is its MIDI message, marked as the editor's. A position
// brings whichever of the tempo and the meter it holds; the rest stay as the earlier ones told them.
class SequenceEvents final : public EventSource {
public:
    SequenceEvents(const LV2_Atom_Sequence* sequence, const Lv2Instrument::Uris& uris,
                   const lv2display::Urids& display, HostTime& time, std::uint32_t frames) noexcept
        : sequence_(sequence),
          uris_(uris),
          display_(display),
          time_(time),
          last_(frames > 0 ? frames - 1 : 0),
          next_(sequence != nullptr ? lv2_atom_sequence_begin(&sequence->body) : nullptr) {}

    bool next(InstrumentEvent& event) noexcept VORNELIO_NONBLOCKING override {
        if (sequence_ == nullptr) {
            return false;
        }
        for (; !lv2_atom_sequence_is_end(&sequence_->body, sequence_->atom.size, next_);
             next_ = lv2_atom_sequence_next(next_)) {
            // A frame before the block's start counts as its start, and one at or beyond its end as its
            // last frame: hosts put the events of a user interface at frame = block length (jalv) or at
            // the block's end (Ardour), and they must act in this block, as the same message from the
            // host at its last frame does.
            const auto at =
                static_cast<std::uint32_t>(std::clamp<std::int64_t>(next_->time.frames, 0, last_));
            if (next_->body.type == uris_.midiEvent && next_->body.size > 0) {
                // Shorter messages leave the missing data bytes 0; system exclusive passes as its status
                // alone, which the core ignores.
                const auto* bytes = static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(&next_->body));
                const std::uint32_t length = next_->body.size;
                event = InstrumentEvent::midiAt(at, bytes[0], length > 1 ? bytes[1] : 0,
                                                length > 2 ? bytes[2] : 0);
                next_ = lv2_atom_sequence_next(next_);
                return true;
            }
            if (lv2display::PressMessage press; lv2display::readPress(display_, &next_->body, press)) {
                event = InstrumentEvent::editorMidiAt(at, press.status, press.data1, press.data2);
                next_ = lv2_atom_sequence_next(next_);
                return true;
            }
            if (readPosition(&next_->body)) {
                event = InstrumentEvent::timeAt(at, time_);
                next_ = lv2_atom_sequence_next(next_);
                return true;
            }
        }
        return false;
    }

private:
    // Takes what a time:Position object says of the tempo and the meter; false for any other atom.
    bool readPosition(const LV2_Atom* atom) noexcept {
        if ((atom->type != uris_.atomObject && atom->type != uris_.atomBlank) ||
            atom->size < sizeof(LV2_Atom_Object_Body)) {
            return false;
        }
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
        if (object->body.otype != uris_.timePosition) {
            return false;
        }
        const LV2_Atom* tempo = nullptr;
        const LV2_Atom* beatsPerBar = nullptr;
        const LV2_Atom* beatUnit = nullptr;
        lv2_atom_object_get(object, uris_.beatsPerMinute, &tempo, uris_.beatsPerBar, &beatsPerBar,
                            uris_.beatUnit, &beatUnit, 0);
        HostTime time = time_;
        time.unit = TempoUnit::meterBeats;
        // Each is read, whichever the others are.
        const bool hasTempo = number(tempo, time.tempo);
        const bool hasBar = number(beatsPerBar, time.beatsPerBar);
        const bool hasUnit = number(beatUnit, time.beatUnit);
        const bool any = hasTempo || hasBar || hasUnit;
        if (any && time.isSound()) {
            time_ = time;
        }
        return any;
    }

    // A number atom of any of the four types, into `value`; false for none.
    bool number(const LV2_Atom* atom, double& value) const noexcept {
        if (atom == nullptr) {
            return false;
        }
        if (atom->type == uris_.atomFloat && atom->size >= sizeof(float)) {
            value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
        } else if (atom->type == uris_.atomDouble && atom->size >= sizeof(double)) {
            value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
        } else if (atom->type == uris_.atomInt && atom->size >= sizeof(std::int32_t)) {
            value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
        } else if (atom->type == uris_.atomLong && atom->size >= sizeof(std::int64_t)) {
            value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
        } else {
            return false;
        }
        return true;
    }

    const LV2_Atom_Sequence* sequence_;
    const Lv2Instrument::Uris& uris_;
    const lv2display::Urids& display_;
    HostTime& time_;
    std::uint32_t last_;  // the block's last frame
    const LV2_Atom_Event* next_;
};

const void* findLv2Feature(const LV2_Feature* const* features, const char* uri) noexcept {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) {
            return (*f)->data;
        }
    }
    return nullptr;
}

Lv2Instrument* Lv2Instrument::create(std::int32_t channels, double sampleRate,
                                     const LV2_Feature* const* features) noexcept {
    const auto* map = static_cast<const LV2_URID_Map*>(findLv2Feature(features, LV2_URID__map));
    auto* log = static_cast<LV2_Log_Log*>(const_cast<void*>(findLv2Feature(features, LV2_LOG__log)));
    if (map == nullptr) {
        // Without a map there is no URID for the entry's type either.
        if (log != nullptr) {
            log->printf(log->handle, 0, "VornelioVSTi: the host offers no urid:map; no instance\n");
        }
        return nullptr;
    }
    std::unique_ptr<Lv2Instrument> instance(new (std::nothrow) Lv2Instrument());
    if (!instance) {
        return nullptr;
    }
    instance->core_ = InstrumentCore::create(TimeCount::musical);
    if (!instance->core_) {
        return nullptr;
    }
    instance->channels_ = channels == 2 ? 2 : 1;
    instance->core_->setChannels(instance->channels_);
    instance->sampleRate_ = sampleRate;
    instance->log_ = log;

    Uris& u = instance->uris_;
    auto urid = [map](const char* uri) { return map->map(map->handle, uri); };
    u.midiEvent = urid(LV2_MIDI__MidiEvent);
    u.atomSequence = urid(LV2_ATOM__Sequence);
    u.atomObject = urid(LV2_ATOM__Object);
    u.atomPath = urid(LV2_ATOM__Path);
    u.atomChunk = urid(LV2_ATOM__Chunk);
    u.stateChanged = urid(LV2_STATE__StateChanged);
    u.loopFile = urid(kLoopFileKey);
    u.loopBytes = urid(kLoopBytesKey);
    u.logError = urid(LV2_LOG__Error);
    u.atomBlank = urid(LV2_ATOM__Blank);
    u.atomFloat = urid(LV2_ATOM__Float);
    u.atomDouble = urid(LV2_ATOM__Double);
    u.atomInt = urid(LV2_ATOM__Int);
    u.atomLong = urid(LV2_ATOM__Long);
    u.timePosition = urid(LV2_TIME__Position);
    u.beatsPerMinute = urid(LV2_TIME__beatsPerMinute);
    u.beatsPerBar = urid(LV2_TIME__beatsPerBar);
    u.beatUnit = urid(LV2_TIME__beatUnit);
    if (!instance->display_.init(*map, sampleRate)) {
        return nullptr;
    }

    for (std::int32_t i = 0; i < kNumMusicalParams; ++i) {
        instance->applied_[i] = instance->core_->parameter(i);
    }
    instance->notifiedEdits_ = instance->core_->loopEdits();
    return instance.release();
}

void Lv2Instrument::connectPort(std::uint32_t port, void* data) noexcept {
    // The mono plug-in's ports from its first output on are the stereo ones, one index lower.
    const std::uint32_t role = channels_ == 1 && port >= kInput2Port ? port + 1 : port;
    switch (role) {
        case kInput1Port: inputs_[0] = static_cast<const float*>(data); break;
        case kInput2Port: inputs_[1] = static_cast<const float*>(data); break;
        case kOutput1Port: outputs_[0] = static_cast<float*>(data); break;
        case kOutput2Port: outputs_[1] = static_cast<float*>(data); break;
        case kMidiInPort: midiIn_ = static_cast<const LV2_Atom_Sequence*>(data); break;
        case kNotifyPort: notify_ = static_cast<LV2_Atom_Sequence*>(data); break;
        case kFeedbackPort: controls_[kFeedback] = static_cast<const float*>(data); break;
        case kLoopMixPort: controls_[kLoopMix] = static_cast<const float*>(data); break;
        case kDryMixPort: controls_[kDryMix] = static_cast<const float*>(data); break;
        case kLengthInPort: controls_[kLengthIn] = static_cast<const float*>(data); break;
        case kControlChannelPort: controls_[kControlChannel] = static_cast<const float*>(data); break;
        case kFreeLengthPort: controls_[kFreeLength] = static_cast<const float*>(data); break;
        default: break;
    }
}

void Lv2Instrument::activate() noexcept { core_->prepare({sampleRate_}); }

void Lv2Instrument::deactivate() noexcept {
    display_.stop(*core_);
    core_->release();
}

void Lv2Instrument::run(std::uint32_t frames) noexcept {
    takeControls();
    display_.takeMessages(midiIn_, *core_);
    const auto blockFrames = std::min<std::uint32_t>(frames, INT32_MAX);
    SequenceEvents events(midiIn_, uris_, display_.urids(), hostTime_, blockFrames);
    core_->process(inputs_, outputs_, static_cast<std::int32_t>(blockFrames), events);
    // The host's room on the notification port, before notifyEdits writes the sequence over it.
    const std::uint32_t notifyCapacity = notify_ != nullptr ? notify_->atom.size : 0;
    notifyEdits();
    display_.send(notify_, notifyCapacity, frames, *core_);
}

void Lv2Instrument::takeControls() noexcept {
    // A port the host has not connected keeps the value the core has.
    for (std::int32_t i = 0; i < kNumMusicalParams; ++i) {
        if (controls_[i] == nullptr) {
            continue;
        }
        const float value = *controls_[i];
        if (std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(applied_[i])) {
            core_->setParameter(i, value);
            applied_[i] = value;
        }
    }
}

void Lv2Instrument::notifyEdits() noexcept {
    if (notify_ == nullptr) {
        return;
    }
    // The host sets the atom's size to the room it offers for the sequence's body; the plug-in writes the
    // sequence it sends back over it.
    const std::uint32_t capacity = notify_->atom.size;
    if (capacity < sizeof(LV2_Atom_Sequence_Body)) {
        return;
    }
    notify_->atom.type = uris_.atomSequence;
    notify_->atom.size = sizeof(LV2_Atom_Sequence_Body);
    notify_->body.unit = 0;
    notify_->body.pad = 0;
    const std::uint32_t edits = core_->loopEdits();
    constexpr std::uint32_t kEventSize = sizeof(LV2_Atom_Event) + sizeof(LV2_Atom_Object_Body);
    // Without room now, the notification goes out with a later run.
    if (edits == notifiedEdits_ || capacity < sizeof(LV2_Atom_Sequence_Body) + kEventSize) {
        return;
    }
    auto* event = reinterpret_cast<LV2_Atom_Event*>(notify_ + 1);
    event->time.frames = 0;
    event->body.type = uris_.atomObject;
    event->body.size = sizeof(LV2_Atom_Object_Body);
    auto* object = reinterpret_cast<LV2_Atom_Object_Body*>(event + 1);
    object->id = 0;
    object->otype = uris_.stateChanged;
    notify_->atom.size += kEventSize;
    notifiedEdits_ = edits;
}

void Lv2Instrument::logError(const char* format, ...) const noexcept {
    if (log_ == nullptr) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    log_->vprintf(log_->handle, uris_.logError, format, args);
    va_end(args);
}

}  // namespace vornelio
