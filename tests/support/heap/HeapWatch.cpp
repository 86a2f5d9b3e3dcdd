/*
 * Replaces the C allocation functions and ties them to one shared watch record, while glibc does
 * the real work. An allocation first asks failNow, which counts it and may refuse it; a block
 * handed out is remembered and a freed one forgotten. watchHeap resets the record, switches it on
 * around the work and reports what it holds at the end.
 */
#include "support/HeapWatch.h"

#include <cstddef>

extern "C" {
// glibc's allocator under its own names: calling malloc from the replacements below would only
// come back to them.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// The heap's bookkeeping while a watch runs. Constant data, set before anything runs: the replacements
// below are called before the program's first constructor and after its last destructor.
struct Watch {
    bool on = false;
    long count = 0;
    long releases = 0;
    long failAt = 0;
    long failFrom = 0;
    // A fixed array, since a growing container would allocate and re-enter the code that updates
    // it.
    void* live[256] = {};
    int liveCount = 0;
};
Watch watch;

bool failNow() {
    if (!watch.on) {
        return false;
    }
    ++watch.count;
    // With failAt 3 only the third allocation fails; with failFrom 3 the third and all later ones
    // do. The count is already at least 1 here, so failAt 0 matches none.
    return watch.count == watch.failAt || (watch.failFrom > 0 && watch.count >= watch.failFrom);
}

void* remember(void* pointer) {
    if (watch.on && pointer != nullptr && watch.liveCount < 256) {
        watch.live[watch.liveCount++] = pointer;
    }
    return pointer;
}

void forget(void* pointer) {
    if (watch.on) {
        // Counted before the search, so that blocks handed out before the watch count too.
        ++watch.releases;
    }
    for (int i = 0; i < watch.liveCount; ++i) {
        if (watch.live[i] == pointer) {
            watch.live[i] = watch.live[--watch.liveCount];
            return;
        }
    }
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return failNow() ? nullptr : remember(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) {
    return failNow() ? nullptr : remember(__libc_calloc(count, size));
}
void* realloc(void* pointer, std::size_t size) {
    if (failNow()) {
        // The old block stays valid and remembered, as C requires of a failed realloc.
        return nullptr;
    }
    void* moved = __libc_realloc(pointer, size);
    if (moved != nullptr) {
        if (pointer != nullptr) {
            forget(pointer);
        }
        remember(moved);
    }
    return moved;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return failNow() ? nullptr : remember(__libc_memalign(alignment, size));
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (failNow()) {
        return 12;  // ENOMEM
    }
    *out = remember(__libc_memalign(alignment, size));
    return *out != nullptr ? 0 : 12;
}
void free(void* pointer) {
    if (pointer != nullptr) {
        forget(pointer);
    }
    __libc_free(pointer);
}
}

namespace harness {

HeapReport watchHeap(const std::function<void()>& work, long failAt, long failFrom) {
    watch.count = 0;
    watch.releases = 0;
    watch.failAt = failAt;
    watch.failFrom = failFrom;
    watch.liveCount = 0;
    watch.on = true;
    work();
    watch.on = false;
    return {watch.count, watch.liveCount, watch.releases};
}

}  // namespace harness
