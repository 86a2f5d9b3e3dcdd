// An owned, zero-filled array of samples: the storage of the loop. Allocation reports failure as an
// empty buffer instead of throwing, because it happens inside host calls that must never throw.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace vornelio {

class SampleBuffer {
public:
    SampleBuffer() = default;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;
    SampleBuffer(SampleBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    SampleBuffer& operator=(SampleBuffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~SampleBuffer() { std::free(data_); }

    // A buffer of `count` zeros, or an empty one if the memory cannot be had or count is not positive.
    static SampleBuffer zeros(std::int32_t count) noexcept {
        SampleBuffer buffer;
        if (count > 0) {
            buffer.data_ = static_cast<float*>(std::calloc(static_cast<std::size_t>(count), sizeof(float)));
            buffer.size_ = buffer.data_ != nullptr ? count : 0;
        }
        return buffer;
    }

    explicit operator bool() const noexcept { return data_ != nullptr; }
    // The number of elements allocated; 0 for an empty buffer. Lets checks confirm that the loop's
    // length matches its storage.
    std::int32_t size() const noexcept { return size_; }
    float* data() noexcept { return data_; }
    const float* data() const noexcept { return data_; }
    float& operator[](std::int32_t i) noexcept { return data_[i]; }
    const float& operator[](std::int32_t i) const noexcept { return data_[i]; }

private:
    float* data_ = nullptr;
    std::int32_t size_ = 0;
};

}  // namespace vornelio
