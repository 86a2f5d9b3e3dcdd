// Host sessions against the built plug-in module, loaded as a host loads it. The loop state cannot be
// seen from here; the answers, the written buffers and the audio blocks are checked all the same.
#include <dlfcn.h>

#include "HostSession.h"

namespace {

using Entry = vst::AEffect*(VST_CALL*)(vst::AudioMasterCallback);

vst::AEffect* openModule(vst::AudioMasterCallback host) {
    static Entry entry = [] {
        void* module = dlopen(VORNELIO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            fuzz::fail(dlerror());
        }
        return reinterpret_cast<Entry>(dlsym(module, "main"));
    }();
    fuzz::check(entry != nullptr, "the module exports no main");
    return entry(host);
}

const fuzz::Target kModule{openModule, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    fuzz::HostSession(kModule, in).run();
    return 0;
}
