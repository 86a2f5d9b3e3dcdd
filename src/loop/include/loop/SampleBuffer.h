// An owned array of samples: the storage of the loop. Allocation reports failure as an empty buffer instead
// of throwing, because it happens inside host calls that must never throw.
//
// A buffer has a size (the elements in use, which the loop's length always equals) and a capacity (the
// elements allocated). Arrays made by zeros() are exactly as large as their size; arrays made by reserved()
// are set up ahead of the audio thread with room for the longest loop they will hold, and take any size
// within it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vornelio {

class SampleBuffer {
public:
    SampleBuffer() = default;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;
    SampleBuffer(SampleBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    SampleBuffer& operator=(SampleBuffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }
    ~SampleBuffer() { std::free(data_); }

    // A buffer of `count` zeros, or an empty one if the memory cannot be had or count is not positive.
    static SampleBuffer zeros(std::int32_t count) noexcept {
        SampleBuffer buffer;
        if (count > 0) {
            buffer.data_ = static_cast<float*>(std::calloc(static_cast<std::size_t>(count), sizeof(float)));
            if (buffer.data_ != nullptr) {
                buffer.size_ = count;
                buffer.capacity_ = count;
            }
        }
        return buffer;
    }

    // An array with room for `capacity` elements whose every page the operating system has mapped already,
    // so that filling it later faults no page in. Its size is 0. Empty if the memory cannot be had. On
    // Linux it asks for huge pages (2 MiB), which makes mapping it several times cheaper and spares the
    // audio thread's address translation; where the system gives none, it gets ordinary pages.
    static SampleBuffer reserved(std::int32_t capacity) noexcept {
        SampleBuffer buffer;
        if (capacity <= 0) {
            return buffer;
        }
        const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(float);
#if defined(__linux__)
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        buffer.data_ = static_cast<float*>(std::aligned_alloc(kHugePage, rounded));
        if (buffer.data_ != nullptr) {
            madvise(buffer.data_, rounded, MADV_HUGEPAGE);  // advice only: without it, ordinary pages
        }
#else
        buffer.data_ = static_cast<float*>(std::malloc(bytes));
#endif
        if (buffer.data_ == nullptr) {
            return buffer;
        }
        // Writing every page maps it. Through a volatile pointer: the compiler may not drop these stores.
        constexpr std::int32_t kFloatsPerPage = 4096 / sizeof(float);
        volatile float* data = buffer.data_;
        for (std::int32_t i = 0; i < capacity; i += kFloatsPerPage) {
            data[i] = 0.0f;
        }
        buffer.capacity_ = capacity;
        return buffer;
    }

    // Uses the first `count` elements (at most the capacity). Their content is whatever they held.
    void setSize(std::int32_t count) noexcept { size_ = count <= capacity_ ? count : capacity_; }

    explicit operator bool() const noexcept { return data_ != nullptr; }
    // The elements in use; 0 for an empty buffer. Lets checks confirm that the loop's length matches it.
    std::int32_t size() const noexcept { return size_; }
    std::int32_t capacity() const noexcept { return capacity_; }
    float* data() noexcept { return data_; }
    const float* data() const noexcept { return data_; }
    float& operator[](std::int32_t i) noexcept { return data_[i]; }
    const float& operator[](std::int32_t i) const noexcept { return data_[i]; }

private:
    float* data_ = nullptr;
    std::int32_t size_ = 0;
    std::int32_t capacity_ = 0;
};

}  // namespace vornelio
