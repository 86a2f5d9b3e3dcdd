// An owned array of samples: the storage of the loop. Allocation reports failure as an empty buffer instead
// of throwing, because it happens inside host calls that must never throw.
//
// A buffer has a size (the elements in use, which the loop's length always equals) and a capacity (the
// elements allocated). Arrays made by zeros() are exactly as large as their size, and those made by
// withRoom() larger; arrays made by reserved() are set up ahead of the audio thread with room for the
// longest loop they will hold, and take any size within it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

    // A buffer of `count` zeros with room for `capacity` elements in all, laid out as a reserved() array;
    // empty if the memory cannot be had or count is not positive. The room past the size holds nothing in
    // particular and is not written, so that, past the (huge) pages that the zeros lie in, it costs address
    // space only until mapPages maps it.
    static SampleBuffer withRoom(std::int32_t count, std::int32_t capacity) noexcept {
        SampleBuffer buffer;
        if (count > 0 && capacity >= count) {
            buffer.data_ = allocatePages(capacity);
            if (buffer.data_ != nullptr) {
                // 0.0f is all zero bits: one memset, which also stays one call in the checking builds.
                std::memset(buffer.data_, 0, static_cast<std::size_t>(count) * sizeof(float));
                buffer.size_ = count;
                buffer.capacity_ = capacity;
            }
        }
        return buffer;
    }

    // An array with room for `capacity` elements whose every page the operating system has mapped already,
    // so that filling it later faults no page in. Its size is 0. Empty if the memory cannot be had.
    static SampleBuffer reserved(std::int32_t capacity) noexcept {
        SampleBuffer buffer;
        if (capacity > 0) {
            buffer.data_ = allocatePages(capacity);
            if (buffer.data_ != nullptr) {
                buffer.capacity_ = capacity;
                buffer.mapPages();
            }
        }
        return buffer;
    }

    // Makes the operating system map every page of the array now, on the calling thread, rather than page
    // by page where the array is first read or written (a fresh allocation is mapped that way). The
    // content stays. Linux (from 5.14) maps the whole pages in one call, without touching the memory;
    // elsewhere, and for the partial pages at the ends, one element in every page's stretch, and the last,
    // is written back as it is, or as 0 past the size, where nothing is kept (through a volatile pointer,
    // so that the compiler may not drop these stores). Call it only where nothing else reads or writes the
    // array at the same time.
    void mapPages() noexcept {
        if (capacity_ <= 0) {
            return;
        }
        constexpr std::int32_t kFloatsPerPage = 4096 / sizeof(float);
        volatile float* data = data_;
        const auto touch = [&](std::int32_t i) { data[i] = i < size_ ? data[i] : 0.0f; };
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        constexpr std::uintptr_t kPage = 4096;
        const auto start = reinterpret_cast<std::uintptr_t>(data_);
        const std::uintptr_t end = start + static_cast<std::uintptr_t>(capacity_) * sizeof(float);
        const std::uintptr_t first = (start + kPage - 1) / kPage * kPage;
        const std::uintptr_t last = end / kPage * kPage;
        if (first < last && madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) {
            touch(0);
            touch(capacity_ - 1);
            return;
        }
#endif
        for (std::int32_t i = 0; i < capacity_; i += kFloatsPerPage) {
            touch(i);
        }
        touch(capacity_ - 1);  // an array that does not start on a page may end on one more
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
    // Room for `capacity` elements, its pages not mapped yet; null if the memory cannot be had. On Linux
    // its whole 2 MiB stretches get huge pages where the system gives them, which makes mapping them
    // several times cheaper and spares the audio thread's address translation; the rest, less than one
    // huge page, gets ordinary pages, so that the array holds no more memory than its room.
    static float* allocatePages(std::int32_t capacity) noexcept {
        const std::size_t bytes = static_cast<std::size_t>(capacity) * sizeof(float);
#if defined(__linux__)
        constexpr std::size_t kHugePage = std::size_t{2} << 20;
        const std::size_t whole = bytes / kHugePage * kHugePage;
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* data = std::aligned_alloc(kHugePage, rounded);
        if (data != nullptr) {
            // Advice only: without it, ordinary pages throughout.
            char* const start = static_cast<char*>(data);
            if (whole > 0) {
                madvise(start, whole, MADV_HUGEPAGE);
            }
            if (rounded > whole) {
                madvise(start + whole, rounded - whole, MADV_NOHUGEPAGE);
            }
        }
        return static_cast<float*>(data);
#else
        return static_cast<float*>(std::malloc(bytes));
#endif
    }

    float* data_ = nullptr;
    std::int32_t size_ = 0;
    std::int32_t capacity_ = 0;
};

}  // namespace vornelio
