// The large arrays a fuzz target releases, kept for the next request of the same size instead of given
// back to the sanitizer.
//
// The instrument's arrays are large: a loop of one second is 176 KB, the initial loop of every instance
// 705 KB, and the reserve that switching an instance on makes two arrays of 6 MB with every page written.
// In a plug-in host the C library's allocator soon serves such arrays from memory it keeps. Address-
// Sanitizer's allocator maps every array above 128 KB afresh and unmaps it (and its shadow) when the
// array is released, so that each one costs a page fault for every 4 KB it is used, and its shadow more:
// a switched-on instance costs several milliseconds, more than the rest of a session many times over.
//
// Here an array of 128 KB to 8 MB that calloc or aligned_alloc made stays, once released, in a small
// pool, poisoned, so that any use after its release is still reported (as a use of poisoned memory rather
// than of freed memory), and a second release is reported as a double free. The next calloc of exactly its
// size takes it back, zeroed; the next aligned_alloc of its size with an alignment of 2 MB (the
// reserve's) takes it back as it is, if it has that alignment. The array keeps the sanitizer's record of
// where it was first allocated, which a report on it names. Every other request and release goes to the
// sanitizer unchanged, so that it still reports, say, a release with free of what new made.
//
// An array's pages stay in memory while it is in the pool, so a populating madvise over what was mapped so
// before is answered without the kernel (see madvise below).
//
// The sanitizer declares its allocation functions weak so that a program can put its own in their place;
// the fuzzer's definitions serve the module that it loads as well (madvise is exported for it).
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" void* __interceptor_calloc(std::size_t count, std::size_t size);
extern "C" void* __interceptor_aligned_alloc(std::size_t alignment, std::size_t size);
extern "C" void __interceptor_free(void* pointer);

namespace {

constexpr std::size_t kSmallest = std::size_t{128} << 10;  // below it, the sanitizer keeps memory itself
constexpr std::size_t kLargest = std::size_t{8} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

bool pooledSize(std::size_t bytes) { return bytes >= kSmallest && bytes <= kLargest; }
bool aligned(const void* array) { return (reinterpret_cast<std::uintptr_t>(array) & (kHugePage - 1)) == 0; }

// The arrays calloc and aligned_alloc handed out and the program holds, which alone may enter the pool.
// Kept masked, so that the leak checker, which looks for pointers, does not take them for references and
// still reports an array the program loses.
constexpr std::uintptr_t kMask = 0xA5A5A5A5A5A5A5A5u;
constexpr int kLiveSize = 64;
// The bytes of an array, from its start, whose pages are all in memory, as a populating madvise leaves
// them (or a memset of the whole array).
struct Mapped {
    std::size_t begin = 0;
    std::size_t end = 0;
};
struct Live {
    std::uintptr_t masked;
    std::size_t bytes;
    Mapped mapped;
};
Live live[kLiveSize];

void* handOut(void* array, std::size_t bytes, Mapped mapped) {
    if (array != nullptr && pooledSize(bytes)) {
        for (Live& slot : live) {
            if (slot.masked == 0) {
                slot = {reinterpret_cast<std::uintptr_t>(array) ^ kMask, bytes, mapped};
                break;
            }
        }
    }
    return array;
}

// Whether `array` was handed out; if so it is forgotten, and `mapped` tells what of it was mapped.
bool takeBack(void* array, Mapped& mapped) {
    for (Live& slot : live) {
        if (slot.masked == (reinterpret_cast<std::uintptr_t>(array) ^ kMask)) {
            mapped = slot.mapped;
            slot = {};
            return true;
        }
    }
    return false;
}

// The handed-out array that holds all of [start, end), or null.
Live* holding(std::uintptr_t start, std::uintptr_t end) {
    for (Live& slot : live) {
        const std::uintptr_t array = slot.masked ^ kMask;
        if (slot.masked != 0 && start >= array && end <= array + slot.bytes) {
            return &slot;
        }
    }
    return nullptr;
}

struct Pooled {
    void* array;
    std::size_t bytes;
    Mapped mapped;
};

// Two switched-on instances' reserves and a few loops, the oldest first.
constexpr int kPoolSize = 8;
Pooled pool[kPoolSize];
int pooled = 0;

void remove(int i) {
    for (; i + 1 < pooled; ++i) {
        pool[i] = pool[i + 1];
    }
    --pooled;
}

void* take(std::size_t bytes, bool needsAlignment, Mapped& mapped) {
    for (int i = pooled - 1; i >= 0; --i) {
        if (pool[i].bytes == bytes && (!needsAlignment || aligned(pool[i].array))) {
            void* array = pool[i].array;
            mapped = pool[i].mapped;
            remove(i);
            __asan_unpoison_memory_region(array, bytes);
            return array;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" void* calloc(std::size_t count, std::size_t size) {
    const std::size_t bytes = count * size;
    if (size != 0 && bytes / size == count && pooledSize(bytes)) {
        Mapped mapped;
        if (void* array = take(bytes, false, mapped)) {
            std::memset(array, 0, bytes);
            return handOut(array, bytes, {0, bytes});
        }
        return handOut(__interceptor_calloc(count, size), bytes, {});
    }
    return __interceptor_calloc(count, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (alignment == kHugePage) {
        Mapped mapped;
        if (void* array = take(size, true, mapped)) {
            return handOut(array, size, mapped);
        }
        return handOut(__interceptor_aligned_alloc(alignment, size), size, {});
    }
    return __interceptor_aligned_alloc(alignment, size);
}

extern "C" void free(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    for (int i = 0; i < pooled; ++i) {
        if (pool[i].array == pointer) {
            std::fprintf(stderr, "ERROR: double free of a pooled array\n");
            __asan_describe_address(pointer);
            std::abort();
        }
    }
    Mapped mapped;
    if (!takeBack(pointer, mapped) || __sanitizer_get_ownership(pointer) == 0) {
        __interceptor_free(pointer);
        return;
    }
    if (pooled == kPoolSize) {  // the oldest goes back to the sanitizer
        void* oldest = pool[0].array;
        __asan_unpoison_memory_region(oldest, pool[0].bytes);
        remove(0);
        __interceptor_free(oldest);
    }
    const std::size_t bytes = __sanitizer_get_allocated_size(pointer);
    __asan_poison_memory_region(pointer, bytes);
    pool[pooled++] = {pointer, bytes, mapped};
}

// The instrument maps its reserve's pages with a populating madvise at each switch-on. An array from the
// pool that was mapped so before still is (nothing here gives pages back), and the kernel would only walk
// its page tables again, a page at a time: that is left out. Every other call goes to the kernel.
extern "C" int madvise(void* address, std::size_t length, int advice) {
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    Live* array = advice == MADV_POPULATE_WRITE ? holding(start, start + length) : nullptr;
    const std::size_t begin = array != nullptr ? start - (array->masked ^ kMask) : 0;
    if (array != nullptr && begin >= array->mapped.begin && begin + length <= array->mapped.end) {
        return 0;
    }
    const long result = syscall(SYS_madvise, address, length, advice);
    if (result == 0 && array != nullptr) {
        array->mapped = {begin, begin + length};
    }
    return static_cast<int>(result);
}
