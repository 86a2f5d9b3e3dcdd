/*
 * Decides from the form of a reference which plug-in format it names and creates the matching
 * Plugin. A CLAP id is resolved by walking the CLAP folders and reading the descriptions of the
 * files found there, and the first match wins. The order of the search path therefore decides
 * between two files that hold the same id.
 */
#include "PluginLoader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "ClapPlugin.h"
#include "Lv2Plugin.h"
#include "RenderError.h"
#include "VstPlugin.h"

namespace render {

namespace fs = std::filesystem;

const char* formatName(PluginFormat format) {
    switch (format) {
        case PluginFormat::vst2: return "VST 2";
        case PluginFormat::clap: return "CLAP";
        case PluginFormat::lv2: return "LV2";
    }
    return "";
}

// For "a::b" the colons are found at 1 and 2 and the end at 4, so "a" is taken, the empty entry
// skipped and "b" taken. Moving start past the end is what stops the loop.
std::vector<std::string> splitFolders(const std::string& list) {
    std::vector<std::string> folders;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start) {
            folders.push_back(list.substr(start, colon - start));
        }
        start = colon + 1;
    }
    return folders;
}

std::vector<std::string> clapSearchPath() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("CLAP_PATH")) {
        folders = splitFolders(path);
    }
    // An empty HOME is skipped because it would turn into a relative ".clap" in the working
    // directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folders.push_back((fs::path(home) / ".clap").string());
    }
    folders.push_back("/usr/lib/clap");
    return folders;
}

std::vector<std::string> clapFiles() {
    std::vector<std::string> files;
    for (const std::string& folder : clapSearchPath()) {
        std::error_code error;
        std::vector<std::string> found;
        // A folder that is missing or cannot be read sets error, which ends its own walk only;
        // whatever was found before that is kept and the next folder starts afresh.
        for (fs::recursive_directory_iterator
                 it(folder, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".clap" && it->is_regular_file(error)) {
                found.push_back(it->path().string());
            }
        }
        // Directory order is unspecified, so sorting makes the choice repeatable. Sorting each
        // folder by itself keeps the precedence of the search path.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

namespace {

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A CLAP plug-in's id looks like a reverse domain name: no slash, a dot, and no file of that name.
bool looksLikeClapId(const std::string& reference) {
    // With an error code, fs::exists does not throw; a check that fails counts as no such file.
    std::error_code error;
    return reference.find('/') == std::string::npos && reference.find('.') != std::string::npos &&
           !endsWith(reference, ".so") && !endsWith(reference, ".dll") && !fs::exists(reference, error);
}

std::string clapFileWithId(const std::string& id) {
    for (const std::string& file : clapFiles()) {
        try {
            for (const ClapDescription& description : describeClapFile(file)) {
                if (description.id == id) {
                    return file;
                }
            }
        } catch (const RenderError&) {
            // A file that is no CLAP module holds no plug-in of that id.
        }
    }
    std::string folders;
    for (const std::string& folder : clapSearchPath()) {
        folders += (folders.empty() ? "" : ", ") + folder;
    }
    throw RenderError("no plug-in file, LV2 URI or CLAP id " + id + ": no CLAP plug-in of that id in " +
                      folders + " (CLAP_PATH names more folders)");
}

}  // namespace

// The order of the tests matters. A name such as "synth.clap" with no file behind it has a dot and
// no slash, so it would pass for a CLAP id if the ending were not tested first. Whatever matches
// no test is taken for a VST 2 module.
std::unique_ptr<Plugin> loadPlugin(const std::string& reference, const std::string& id) {
    if (isLv2Bundle(reference) || looksLikeLv2Uri(reference)) {
        return std::make_unique<Lv2Plugin>(reference, id);
    }
    if (endsWith(reference, ".clap")) {
        return std::make_unique<ClapPlugin>(reference, id);
    }
    if (looksLikeClapId(reference)) {
        if (!id.empty()) {
            throw UsageError("--plugin-id " + id + " chooses a plug-in of a CLAP file or an LV2 bundle; " +
                             reference + " is a CLAP id already");
        }
        // The reference is passed on as the id, so that the right plug-in is chosen when the file
        // holds several.
        return std::make_unique<ClapPlugin>(clapFileWithId(reference), reference);
    }
    if (!id.empty()) {
        throw UsageError("--plugin-id " + id + " chooses a plug-in of a CLAP file or an LV2 bundle; " +
                         reference + " is a VST 2 module, which holds one");
    }
    return std::make_unique<VstPlugin>(reference);
}

}  // namespace render
