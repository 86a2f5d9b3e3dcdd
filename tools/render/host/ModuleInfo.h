// --info: what a module declares, as a host sees it: its names, kind and channels, its parameters with
// their values, and its programs; as text for people, or as JSON for scripts.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "RenderSession.h"

namespace render {

// The plug-in of `plugin`'s path (and id), of any format.
void printModuleInfo(std::ostream& out, const PluginSettings& plugin);

// {"modules": [...]}, one object for each module of the chain, on one line.
void printModuleInfoJson(std::ostream& out, const std::vector<PluginSettings>& plugins);

}  // namespace render
