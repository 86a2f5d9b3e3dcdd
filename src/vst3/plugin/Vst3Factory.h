// The module's factory: one audio module class, the instrument, which is its own controller. Made on the
// first GetPluginFactory, shared by later calls, and gone with its last reference.
#pragma once

#include "vst3/Vst3Interfaces.h"

namespace vornelio::vst3plugin {

// The factory with one reference for the caller, or null if its memory cannot be had.
vst3::IPluginFactory* acquireFactory() noexcept;

}  // namespace vornelio::vst3plugin
