// While one of these lives, what is allocated is no leak to LeakSanitizer (in a build with it): for the
// few bytes a library keeps by design, such as cairo's records of a window whose X server went away.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace xtest {

struct LeaksLeftByDesign {
#if defined(__SANITIZE_ADDRESS__)
    LeaksLeftByDesign() { __lsan_disable(); }
    ~LeaksLeftByDesign() { __lsan_enable(); }
#else
    LeaksLeftByDesign() {}
    ~LeaksLeftByDesign() {}
#endif
    LeaksLeftByDesign(const LeaksLeftByDesign&) = delete;
    LeaksLeftByDesign& operator=(const LeaksLeftByDesign&) = delete;
};

}  // namespace xtest
