/*
 * Passes parameter edits through a fixed ring and turns them into CLAP gesture and value events.
 * begin(), value() and end() go through push(), which fills a slot and advances head_; drain()
 * reads from tail_ up to head_ and then advances tail_. dropping_ carries a refused begin over to
 * the calls after it, so a gesture's calls must come in that order.
 */
#include "ClapParamOutbox.h"

namespace vornelio {

namespace {

clap::clap_event_header_t headerOf(std::uint32_t size, std::uint16_t type) {
    // Time 0: the edit happened between blocks, so it belongs at the block's start.
    return {size, 0, clap::CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

}  // namespace

bool ClapParamOutbox::push(const Edit& edit, std::uint32_t roomNeeded) noexcept {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    // Both counters run on past the capacity, so their unsigned difference is the number of
    // waiting edits even after a wrap. With 254 waiting, 2 slots are free: a begin (3) is refused,
    // a value (2) still fits.
    if (kCapacity - (head - tail_.load(std::memory_order_acquire)) < roomNeeded) {
        return false;
    }
    edits_[head % kCapacity] = edit;
    // Stored after the slot is written, so a consumer that sees the new head also sees the edit.
    head_.store(head + 1, std::memory_order_release);
    return true;
}

bool ClapParamOutbox::begin(std::uint32_t id) noexcept {
    dropping_ = !push({clap::CLAP_EVENT_PARAM_GESTURE_BEGIN, id, 0.0}, 3);
    return !dropping_;
}

bool ClapParamOutbox::value(std::uint32_t id, double value) noexcept {
    return !dropping_ && push({clap::CLAP_EVENT_PARAM_VALUE, id, value}, 2);
}

bool ClapParamOutbox::end(std::uint32_t id) noexcept {
    if (dropping_) {
        dropping_ = false;
        return false;
    }
    return push({clap::CLAP_EVENT_PARAM_GESTURE_END, id, 0.0}, 1);
}

bool ClapParamOutbox::empty() const noexcept {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed);
}

void ClapParamOutbox::drain(const clap::clap_output_events_t* out) noexcept {
    if (out == nullptr || out->try_push == nullptr) {
        return;
    }
    const std::uint32_t head = head_.load(std::memory_order_acquire);
    std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    for (; tail != head; ++tail) {
        const Edit& edit = edits_[tail % kCapacity];
        bool taken = false;
        if (edit.type == clap::CLAP_EVENT_PARAM_VALUE) {
            clap::clap_event_param_value_t event{};
            event.header = headerOf(sizeof(event), edit.type);
            event.param_id = edit.id;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = edit.value;
            taken = out->try_push(out, &event.header);
        } else {
            clap::clap_event_param_gesture_t event{headerOf(sizeof(event), edit.type), edit.id};
            taken = out->try_push(out, &event.header);
        }
        // Stopping at the refused edit keeps the order: going on could hand over an end before its
        // value.
        if (!taken) {
            break;
        }
    }
    tail_.store(tail, std::memory_order_release);
}

}  // namespace vornelio
