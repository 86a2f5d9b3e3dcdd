// The module's only export: the data symbol clap_entry, which hosts look up by name. The module keeps no
// state of its own between init and deinit; each instance is whole in itself.
#include <cstring>

#include "ClapPlugin.h"

namespace {

bool entryInit(const char*) { return true; }

void entryDeinit() {}

const void* entryFactory(const char* id) {
    return id != nullptr && std::strcmp(id, clap::CLAP_PLUGIN_FACTORY_ID) == 0 ? vornelio::pluginFactory()
                                                                               : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap::clap_plugin_entry_t clap_entry;

extern "C" const clap::clap_plugin_entry_t clap_entry = {clap::CLAP_VERSION, entryInit, entryDeinit,
                                                         entryFactory};
