// The built plug-in module, loaded as a host loads it: opened once for the whole test program and never
// unloaded while instances may live; and its instances.
#pragma once

#include <string>

#include "host/Module.h"
#include "support/Instance.h"
#include "support/RecordingHost.h"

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

// An instance of the built module, by default under the recording host. Throws std::runtime_error when
// the module cannot be loaded or main gives no instance.
class ModuleInstance : public Instance {
public:
    explicit ModuleInstance(vst::AudioMasterCallback host = RecordingHost::callback)
        : Instance(moduleEntry(), host) {}
};

}  // namespace harness
