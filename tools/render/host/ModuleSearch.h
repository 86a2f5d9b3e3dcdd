// Where the tool looks for VST 2 modules: beside itself (and in the lib/vst folder of the prefix it is
// installed into), then in the folders of VST_PATH, then in ~/.vst, /usr/local/lib/vst and /usr/lib/vst.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace render {

// The folders in the order they are searched, each once.
std::vector<std::string> moduleSearchPath();

// The instrument of that file name in the first folder that holds it. Throws RenderError naming every
// folder searched.
std::string findInstrument(const std::string& fileName);

// For --list: every module (*.so) in the search path and below it, with its name, vendor and kind. Each
// module is loaded in a child process of its own, so that one that crashes or hangs in its entry point
// is reported and the listing goes on. `json`: the folders and the modules as one JSON object on one line.
void printModuleList(std::ostream& out, bool json);

}  // namespace render
