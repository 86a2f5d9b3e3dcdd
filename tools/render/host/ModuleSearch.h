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

// For --list: every VST 2 module (*.so) in the search path and below it, every CLAP plug-in of the .clap
// files in the CLAP folders, and every LV2 plug-in lilv finds, with its name, vendor and kind. Each VST 2
// or CLAP module is loaded in a child process of its own, so that one that crashes or hangs in its entry
// point is reported and the listing goes on. `json`: the folders and the plug-ins as one JSON object on
// one line: {"folders", "modules"} for VST 2, then {"clap": {"folders", "plugins"}, "lv2": {...}}.
void printModuleList(std::ostream& out, bool json);

}  // namespace render
