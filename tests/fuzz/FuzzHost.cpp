// Host sessions against the instrument linked into the fuzzer, with the loop state in view.
#include "HostSession.h"
#include "support/LinkedInstrument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const harness::Entry linked = harness::linkedEntry();
    fuzz::FuzzInput in(data, size);
    fuzz::HostSession(linked, in).run();
    return 0;
}
