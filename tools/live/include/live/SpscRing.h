// A lock-free queue between exactly one producer thread and one consumer thread, for items that copy as
// plain bytes. It carries the terminal's events to the audio thread and the audio thread's output to the
// disk thread. Neither side ever waits: a producer that finds no room is told so and decides what to do.
//
// Threads: the constructor runs on a control thread and is the only call that allocates. The write calls
// belong to the producer, the read calls to the consumer; each side may run while the other does.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

namespace live {

template <typename T>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // Room for at least `minimumCapacity` items, rounded up to a power of two so that an index wraps by
    // masking. Every item is written once here, so that the pages are mapped before the audio thread
    // touches them.
    explicit SpscRing(std::size_t minimumCapacity)
        : capacity_(std::bit_ceil(minimumCapacity < 2 ? std::size_t{2} : minimumCapacity)),
          items_(std::make_unique<T[]>(capacity_)) {}

    std::size_t capacity() const noexcept { return capacity_; }

    // The room two spans give: the free items up to the end of the array, then those from its start.
    struct Spans {
        std::span<T> first;
        std::span<T> second;
    };

    // ---- Producer ----

    std::size_t writeSpace() const noexcept {
        return capacity_ - (head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire));
    }
    // The next `count` free items (count <= writeSpace()), to be filled and then published by commitWrite.
    Spans writeSpans(std::size_t count) noexcept {
        return spansAt(head_.load(std::memory_order_relaxed), count);
    }
    void commitWrite(std::size_t count) noexcept {
        head_.store(head_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    // All of `items`, or nothing when they do not fit.
    bool write(std::span<const T> items) noexcept {
        if (items.size() > writeSpace()) {
            return false;
        }
        const Spans room = writeSpans(items.size());
        std::copy(items.begin(), items.begin() + room.first.size(), room.first.begin());
        std::copy(items.begin() + room.first.size(), items.end(), room.second.begin());
        commitWrite(items.size());
        return true;
    }

    // ---- Consumer ----

    std::size_t readSpace() const noexcept {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_relaxed);
    }
    // The next `count` published items (count <= readSpace()), to be released by commitRead.
    Spans readSpans(std::size_t count) noexcept {
        return spansAt(tail_.load(std::memory_order_relaxed), count);
    }
    void commitRead(std::size_t count) noexcept {
        tail_.store(tail_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    // One item, or false when none is waiting.
    bool read(T& item) noexcept {
        if (readSpace() == 0) {
            return false;
        }
        item = readSpans(1).first[0];
        commitRead(1);
        return true;
    }

private:
    Spans spansAt(std::size_t position, std::size_t count) noexcept {
        const std::size_t start = position & (capacity_ - 1);
        const std::size_t first = std::min(count, capacity_ - start);
        return {std::span<T>(items_.get() + start, first), std::span<T>(items_.get(), count - first)};
    }

    const std::size_t capacity_;
    const std::unique_ptr<T[]> items_;
    // Items written and read so far. They only grow (wrapping at 2^64 changes nothing), so their difference
    // is the number of items waiting; each is stored by one side only.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace live
