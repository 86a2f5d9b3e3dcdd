/*
 * Opens the module once, at first use, and keeps either its entry point or the reason it has none,
 * which moduleEntry() throws.
 */
#include "support/LoadedModule.h"

#include <stdexcept>

#include "host/VstHost.h"

namespace harness {

LoadedModule& LoadedModule::instance() {
    // A failed load is kept too: the constructor never runs again, so later calls report the same
    // error.
    static LoadedModule module;
    return module;
}

LoadedModule::LoadedModule() : module_(VORNELIO_MODULE_PATH) {
    if (!module_.isOpen()) {
        error_ = module_.failureText();
        return;
    }
    module_.keepLoaded();
    entry_ = hosting::functionEntry<EntryPoint>(module_, "main");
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
