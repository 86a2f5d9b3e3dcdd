#include "support/LoadedModule.h"

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace harness {

LoadedModule& LoadedModule::instance() {
    static LoadedModule module;
    return module;
}

LoadedModule::LoadedModule() {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(VORNELIO_MODULE_PATH);
    handle_ = module;
    if (module == nullptr) {
        error_ = "LoadLibrary failed for " VORNELIO_MODULE_PATH;
        return;
    }
    entry_ = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
#else
    handle_ = dlopen(VORNELIO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = dlerror();
        return;
    }
    entry_ = reinterpret_cast<EntryPoint>(dlsym(handle_, "main"));
#endif
    if (entry_ == nullptr) {
        error_ = "the module has no export named main";
    }
}

Entry moduleEntry() {
    const LoadedModule& module = LoadedModule::instance();
    if (module.entry() == nullptr) {
        throw std::runtime_error(module.error());
    }
    return {module.entry(), nullptr};
}

}  // namespace harness
