// The module's exports: GetPluginFactory, and the entry and exit calls of the platform (ModuleEntry and
// ModuleExit on Linux, InitDll and ExitDll on Windows). The module keeps no state of its own between
// them but their count: entries may nest, and an exit without an entry fails.
#include <atomic>

#include "Vst3Factory.h"
#include "vst3/Vst3Layout.h"  // the module is built only where the records have the layout hosts expect

#if defined(_WIN32)
#define VST3_EXPORT extern "C"
#else
#define VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::atomic<int> entries{0};

bool enter() noexcept {
    entries.fetch_add(1);
    return true;
}

bool leave() noexcept {
    int n = entries.load();
    while (n > 0 && !entries.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

}  // namespace

VST3_EXPORT vst3::IPluginFactory* VST3_CALL GetPluginFactory() {
    return vornelio::vst3plugin::acquireFactory();
}

#if defined(_WIN32)
VST3_EXPORT bool InitDll() { return enter(); }
VST3_EXPORT bool ExitDll() { return leave(); }
#else
VST3_EXPORT bool ModuleEntry(void*) { return enter(); }
VST3_EXPORT bool ModuleExit() { return leave(); }
#endif
