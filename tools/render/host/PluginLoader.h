// Which format a --plugin names, and the plug-in it loads: an LV2 bundle's folder or an LV2 URI, a
// .clap file, a CLAP id found in the CLAP folders, or else a VST 2 module's file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Plugin.h"

namespace render {

// The folders of a list such as VST_PATH, separated by colons; empty entries are left out.
std::vector<std::string> splitFolders(const std::string& list);

// Where CLAP plug-ins are looked for by id: the folders of CLAP_PATH, then ~/.clap and /usr/lib/clap.
std::vector<std::string> clapSearchPath();
// Every .clap file in those folders and below them, sorted within each folder.
std::vector<std::string> clapFiles();

// Loads the plug-in that `reference` names; `id` chooses one of several in a CLAP file or an LV2
// bundle (empty: the first). Throws RenderError when there is none, UsageError for an id that chooses
// nothing (a VST 2 module has one plug-in).
std::unique_ptr<Plugin> loadPlugin(const std::string& reference, const std::string& id);

}  // namespace render
