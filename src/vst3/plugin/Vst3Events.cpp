/*
 * Merges a block's note-ons and parameter points into one stream that the core pulls an event at a
 * time. The constructor puts each accepted queue on its first readable point and fetches the first
 * usable note. next() hands out the earliest of these heads and then loads the one behind it, so
 * nothing is sorted or gathered beforehand. The order holds only if each queue, and the event
 * list, is itself in offset order, because only the heads are compared.
 */
#include "Vst3Events.h"

#include <algorithm>
#include <cmath>

#include "Vst3Parameters.h"

namespace vornelio::vst3plugin {

namespace {

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kControlChange = 0xB0;

// A negative offset becomes frame 0; cast directly, -1 would turn into 4294967295.
std::uint32_t frameOf(std::int32_t offset) { return offset > 0 ? static_cast<std::uint32_t>(offset) : 0; }

}  // namespace

bool translateNote(const vst3::Event& event, InstrumentEvent& out) noexcept {
    if (event.type != vst3::Event::kNoteOnEvent) {
        return false;
    }
    const vst3::NoteOnEvent& note = event.noteOn;
    // Written as a negation so that a NaN velocity is refused too.
    if (note.pitch < 0 || note.pitch > 127 || !(note.velocity > 0.0f)) {
        return false;
    }
    // 0.5 gives 63.5 and rounds to 64; 0.001 rounds to 0 and is raised to 1 below, as velocity 0
    // would mean note-off.
    const long scaled = std::lround(std::min(note.velocity, 1.0f) * 127.0f);
    const auto velocity = static_cast<std::uint8_t>(std::clamp<long>(scaled, 1, 127));
    // A channel outside 0 to 15 falls back to 0, so it cannot spill into the status bits it is
    // combined with.
    const auto channel = static_cast<std::uint8_t>(note.channel >= 0 && note.channel < 16 ? note.channel : 0);
    out = InstrumentEvent::midiAt(frameOf(event.sampleOffset), kNoteOn | channel,
                                  static_cast<std::uint8_t>(note.pitch), velocity);
    return true;
}

bool translatePoint(vst3::ParamID id, std::int32_t offset, double value, InstrumentEvent& out) noexcept {
    const std::optional<ParameterKind> kind = parameterKind(id);
    if (!kind || std::isnan(value)) {
        return false;
    }
    if (kind->kind == ParameterKind::value) {
        out = InstrumentEvent::parameterAt(frameOf(offset), kind->index,
                                           static_cast<float>(plainValue(kind->index, value)));
    } else {
        out = InstrumentEvent::midiAt(frameOf(offset), kControlChange | kind->channel, kind->controller,
                                      controllerByte(value));
    }
    return true;
}

Vst3EventSource::Vst3EventSource(vst3::IEventList* events, vst3::IParameterChanges* changes) noexcept
    : events_(events) {
    if (changes != nullptr) {
        const std::int32_t count = changes->getParameterCount();
        for (std::int32_t i = 0; i < count && queueCount_ < kMaxQueues; ++i) {
            vst3::IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr) {
                continue;
            }
            Queue q{queue, queue->getParameterId(), queue->getPointCount(), 0, 0, 0.0};
            // A queue with no readable point takes no slot, so it does not count towards
            // kMaxQueues.
            if (parameterKind(q.id) && load(q)) {
                queues_[queueCount_++] = q;
            }
        }
    }
    if (events_ != nullptr) {
        eventCount_ = events_->getEventCount();
    }
    loadNote();
}

bool Vst3EventSource::load(Queue& queue) noexcept {
    while (queue.next < queue.points) {
        if (queue.queue->getPoint(queue.next, queue.offset, queue.value) == vst3::kResultOk) {
            return true;
        }
        ++queue.next;  // a point the host cannot give is passed over
    }
    return false;
}

void Vst3EventSource::loadNote() noexcept {
    haveNote_ = false;
    while (!haveNote_ && nextEvent_ < eventCount_) {
        vst3::Event event{};
        // The index moves on even when the read fails, so the loop ends.
        if (events_->getEvent(nextEvent_++, event) == vst3::kResultOk) {
            haveNote_ = translateNote(event, note_);
        }
    }
}

bool Vst3EventSource::next(InstrumentEvent& event) noexcept {
    for (;;) {
        Queue* earliest = nullptr;
        for (std::int32_t i = 0; i < queueCount_; ++i) {
            Queue& q = queues_[i];
            // Strictly less: at equal offsets the queue stored first wins.
            if (q.next < q.points && (earliest == nullptr || q.offset < earliest->offset)) {
                earliest = &q;
            }
        }
        // Compared as frames, so a point at -3 still precedes a note at frame 0.
        if (earliest != nullptr && (!haveNote_ || frameOf(earliest->offset) <= note_.frame)) {
            const bool taken = translatePoint(earliest->id, earliest->offset, earliest->value, event);
            // Consumed even if it was refused; otherwise the loop would meet the same point
            // forever.
            ++earliest->next;
            load(*earliest);
            if (taken) {
                return true;
            }
            continue;
        }
        if (!haveNote_) {
            return false;
        }
        // Copied out before loadNote() overwrites note_.
        event = note_;
        loadNote();
        return true;
    }
}

}  // namespace vornelio::vst3plugin
