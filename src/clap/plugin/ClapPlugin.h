// The records through which a host reaches an instance: the plug-in record and the extensions that its
// get_extension hands out. Each entry finds the instance through the record's plugin_data and calls the
// matching ClapInstrument method; none lets an exception out.
#pragma once

#include "clap/ClapAbi.h"

namespace vornelio {

// The plug-in record of the instance at `instance`, for the variant described by `descriptor`.
clap::clap_plugin_t pluginRecord(const clap::clap_plugin_descriptor_t* descriptor, void* instance) noexcept;

// The factory with the two variants, for clap_entry's get_factory.
const clap::clap_plugin_factory_t* pluginFactory() noexcept;

}  // namespace vornelio
