// Allocations that fail on demand. Linking test_heap_watch replaces the C heap's entry points (malloc,
// calloc, realloc, aligned_alloc, posix_memalign, free) for the whole program with ones that hand every
// call on to glibc's own allocator and, while a watch runs, count the allocations and the releases, make
// the chosen allocations fail and remember the blocks handed out until they are freed. Both C++'s
// operator new, nothrow or not, and the C calls end there, so a test can make each allocation of the code
// under test fail in turn (the instance, the bank, the loop, every new or rewritten loop), or see that a
// call makes none and releases none.
//
// Threads: one watch at a time, and nothing else may allocate on another thread while it runs.
#pragma once

#include <functional>

namespace harness {

struct HeapReport {
    long allocations = 0;    // asked for while watching, the failed ones included
    int stillAllocated = 0;  // blocks handed out while watching and not freed by its end (up to 256 are kept)
    long releases = 0;  // blocks freed while watching (realloc's moves included), wherever they came from
};

// Runs `work` under watch: allocation number failAt (counted from 1) fails, and with failFrom every one
// from that number on; 0 makes none fail.
HeapReport watchHeap(const std::function<void()>& work, long failAt = 0, long failFrom = 0);

}  // namespace harness
