#include "Lv2Instrument.h"

#include <bit>
#include <cstdarg>
#include <cstring>
#include <new>

#include "lv2/atom/util.h"
#include "lv2/buf-size/buf-size.h"
#include "lv2/midi/midi.h"
#include "lv2/options/options.h"

namespace vornelio {

namespace {

constexpr char kLoopFileKey[] = "https://vornelio.example/plugins/VornelioVSTi/state#loopFile";
constexpr char kLoopBytesKey[] = "https://vornelio.example/plugins/VornelioVSTi/state#loopBytes";

// The frame of an event, inside the block and never before `earliest`: hosts send a sequence in time
// order, and the core would treat an earlier frame the same way.
std::uint32_t eventFrame(const LV2_Atom_Event& event, std::uint32_t earliest, std::uint32_t frames) noexcept {
    const std::int64_t at = event.time.frames;
    if (at <= static_cast<std::int64_t>(earliest)) {
        return earliest;
    }
    return at >= static_cast<std::int64_t>(frames) ? frames : static_cast<std::uint32_t>(at);
}

}  // namespace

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
    instance->core_ = InstrumentCore::create();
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
    u.atomInt = urid(LV2_ATOM__Int);
    u.stateChanged = urid(LV2_STATE__StateChanged);
    u.loopFile = urid(kLoopFileKey);
    u.loopBytes = urid(kLoopBytesKey);
    u.logError = urid(LV2_LOG__Error);
    u.maxBlockLength = urid(LV2_BUF_SIZE__maxBlockLength);

    // The longest block, if the host tells it: the core may make what its blocks need from it.
    const auto* options =
        static_cast<const LV2_Options_Option*>(findLv2Feature(features, LV2_OPTIONS__options));
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o) {
        if (o->key == u.maxBlockLength && o->type == u.atomInt && o->size == sizeof(std::int32_t)) {
            instance->maxBlockFrames_ = *static_cast<const std::int32_t*>(o->value);
        }
    }

    const ParameterValues values = instance->core_->parameters();
    instance->applied_[kFeedback] = values.feedback;
    instance->applied_[kLoopMix] = values.loopMix;
    instance->applied_[kDryMix] = values.dryMix;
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
        default: break;
    }
}

void Lv2Instrument::activate() noexcept { core_->prepare({sampleRate_, maxBlockFrames_}); }

void Lv2Instrument::deactivate() noexcept {
    // A loop restored while active waits in the core's mailbox for the next block, and a restore while
    // inactive takes effect at once without looking there: left waiting, the older loop would replace the
    // newer one at the first block after the next activation. An empty block takes it over now; no run
    // can happen during a deactivation, so this thread may play it.
    core_->collectReleased();
    core_->process(nullptr, nullptr, 0);
    core_->release();
    core_->collectReleased();
}

void Lv2Instrument::run(std::uint32_t frames) noexcept {
    takeControls();
    const LV2_Atom_Event* next = nullptr;
    EventRun events;
    if (midiIn_ != nullptr) {
        next = lv2_atom_sequence_begin(&midiIn_->body);
        events = gatherEvents(next, 0, frames);
    }
    const auto asFrames = [](std::uint32_t n) { return static_cast<std::int32_t>(n); };
    if (events.count == 0 && events.last) {
        // No event: the same block as the VST 2 module plays.
        core_->process(inputs_, outputs_, asFrames(frames));
    } else {
        // The core splits each call at its events' frames. A sequence with more events than events_
        // holds is played in several calls, each ending where its last event stands; the next call
        // starts there.
        std::uint32_t start = 0;
        for (;;) {
            const std::uint32_t end = events.last ? frames : events.end;
            const float* in[2] = {inputs_[0] != nullptr ? inputs_[0] + start : nullptr,
                                  inputs_[1] != nullptr ? inputs_[1] + start : nullptr};
            float* out[2] = {outputs_[0] != nullptr ? outputs_[0] + start : nullptr,
                             outputs_[1] != nullptr ? outputs_[1] + start : nullptr};
            core_->process(in, out, asFrames(end - start), {events_.data(), events.count});
            if (events.last) {
                break;
            }
            start = end;
            events = gatherEvents(next, start, frames);
        }
    }
    notifyEdits();
}

void Lv2Instrument::takeControls() noexcept {
    // A port the host has not connected keeps the value the core has.
    for (std::int32_t i = 0; i < kNumParams; ++i) {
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

Lv2Instrument::EventRun Lv2Instrument::gatherEvents(const LV2_Atom_Event*& next, std::uint32_t start,
                                                    std::uint32_t frames) noexcept {
    EventRun run;
    run.end = start;
    const LV2_Atom_Sequence_Body* body = &midiIn_->body;
    const std::uint32_t size = midiIn_->atom.size;
    for (; !lv2_atom_sequence_is_end(body, size, next); next = lv2_atom_sequence_next(next)) {
        if (next->body.type != uris_.midiEvent || next->body.size == 0) {
            continue;
        }
        if (run.count == kMaxEvents) {
            run.last = false;
            return run;
        }
        run.end = eventFrame(*next, run.end, frames);
        // Shorter messages leave the missing data bytes 0; system exclusive passes as its status alone,
        // which the core ignores.
        const auto* bytes = static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(&next->body));
        const std::uint32_t length = next->body.size;
        events_[run.count++] = InstrumentEvent::midiAt(run.end - start, bytes[0], length > 1 ? bytes[1] : 0,
                                                       length > 2 ? bytes[2] : 0);
    }
    return run;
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
