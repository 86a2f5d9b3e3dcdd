// Host sessions against the built plug-in module, loaded as a host loads it. The loop state cannot be
// seen from here; the answers, the written buffers and the audio blocks are checked all the same.
#include "HostSession.h"
#include "support/LoadedModule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const harness::Entry module = [] {
        try {
            return harness::moduleEntry();
        } catch (const std::runtime_error& e) {
            fuzz::fail(e.what());
        }
    }();
    fuzz::FuzzInput in(data, size);
    fuzz::HostSession(module, in).run();
    return 0;
}
