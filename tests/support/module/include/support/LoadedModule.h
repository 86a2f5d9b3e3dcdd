// The built plug-in module, loaded as a host loads it: opened once for the whole test program and never
// unloaded while instances may live.
#pragma once

#include <string>

#include "host/Module.h"
#include "support/Instance.h"

namespace harness {

class LoadedModule {
public:
    static LoadedModule& instance();
    // The module's export main; null when the module could not be loaded (error() says why).
    EntryPoint entry() const { return entry_; }
    const std::string& error() const { return error_; }

private:
    LoadedModule();
    hosting::Module module_;
    EntryPoint entry_ = nullptr;
    std::string error_;
};

// The module's main, without a view of the loop. Throws std::runtime_error when the module cannot be
// loaded.
Entry moduleEntry();

}  // namespace harness
