// --info: what a module declares, as a host sees it: its names, kind and channels, its parameters with
// their values, and its programs; as text for people, or as JSON for scripts.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace render {

void printModuleInfo(std::ostream& out, const std::string& pluginPath);

// {"modules": [...]}, one object for each module of the chain, on one line.
void printModuleInfoJson(std::ostream& out, const std::vector<std::string>& pluginPaths);

}  // namespace render
