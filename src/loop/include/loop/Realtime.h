// Marks the functions of the audio path as non-blocking. In a build with the real-time sanitizer the
// compiler then checks every call made inside them at run time: an allocation, a release, a lock or a
// system call on the audio path stops the test run with a report. Elsewhere the mark is empty.
//
// A few operations on the audio path may allocate by design (a loop rewrite that does not fit the reserve,
// or any rewrite of an instance that was never prepared). Each such place says so with a
// BlockingAllowed scope, which lets the sanitizer pass exactly that work.
#pragma once

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define VORNELIO_NONBLOCKING [[clang::nonblocking]]
#define VORNELIO_HAVE_RTSAN 1
#include <sanitizer/rtsan_interface.h>
#endif
#endif

#ifndef VORNELIO_NONBLOCKING
#define VORNELIO_NONBLOCKING
#endif

namespace vornelio {

// For as long as it lives, the work of this thread is not checked for blocking calls. Name the reason
// where it is used.
class BlockingAllowed {
public:
    BlockingAllowed() noexcept {
#if defined(VORNELIO_HAVE_RTSAN)
        __rtsan_disable();
#endif
    }
    ~BlockingAllowed() {
#if defined(VORNELIO_HAVE_RTSAN)
        __rtsan_enable();
#endif
    }
    BlockingAllowed(const BlockingAllowed&) = delete;
    BlockingAllowed& operator=(const BlockingAllowed&) = delete;
};

}  // namespace vornelio
