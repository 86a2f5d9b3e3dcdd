// --info: what a module declares, as a host sees it: its names, kind and channels, its parameters with
// their values, and its programs.
#pragma once

#include <iosfwd>
#include <string>

namespace render {

void printModuleInfo(std::ostream& out, const std::string& pluginPath);

}  // namespace render
