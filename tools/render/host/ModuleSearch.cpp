#include "ModuleSearch.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>

#include "PluginInstance.h"
#include "RenderError.h"
#include "VstModule.h"

namespace render {

namespace fs = std::filesystem;

namespace {

// A module gets this long to come up in --list before it is given up on.
constexpr unsigned kProbeSeconds = 10;

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

// What --list says about one module: name, vendor, kind and channels, or why it cannot be loaded.
// Runs in the child process.
std::string describe(const std::string& path) {
    try {
        VstModule module(path);
        PluginInstance plugin(module.createInstance());
        const auto count = [](int n, const char* what) {
            return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
        };
        std::string name = plugin.effectName();
        const std::string vendor = plugin.vendorString();
        return (name.empty() ? "(no name)" : name) + (vendor.empty() ? "" : " by " + vendor) + ", " +
               (plugin.isSynth() ? "instrument" : "effect") + ", " + count(plugin.numInputs(), "input") +
               ", " + count(plugin.numOutputs(), "output");
    } catch (const std::exception& error) {
        return std::string("not loaded: ") + error.what();
    }
}

// Loads the module in a child process and returns what it said, or how it ended.
std::string probe(const std::string& path) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return "not loaded: no pipe to a child process";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::alarm(kProbeSeconds);
        const std::string text = describe(path);
        const ssize_t ignored = ::write(channel[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return "not loaded: no child process";
    }
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == SIGALRM
                   ? "not loaded: it did not come up within " + std::to_string(kProbeSeconds) + " s"
                   : "not loaded: it crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
    }
    return text;
}

}  // namespace

std::vector<std::string> moduleSearchPath() {
    std::vector<std::string> folders;
    std::error_code error;
    const fs::path tool = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(tool.parent_path().string());
        folders.push_back((tool.parent_path().parent_path() / "lib" / "vst").string());
    }
    if (const char* path = std::getenv("VST_PATH")) {
        const std::string list = path;
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t colon = std::min(list.find(':', start), list.size());
            if (colon > start) {
                folders.push_back(list.substr(start, colon - start));
            }
            start = colon + 1;
        }
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folders.push_back((fs::path(home) / ".vst").string());
    }
    folders.push_back("/usr/local/lib/vst");
    folders.push_back("/usr/lib/vst");

    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (const std::string& folder : folders) {
        if (seen.insert(fs::path(folder).lexically_normal().string()).second) {
            unique.push_back(folder);
        }
    }
    return unique;
}

std::string findInstrument(const std::string& fileName) {
    const std::vector<std::string> folders = moduleSearchPath();
    for (const std::string& folder : folders) {
        const fs::path candidate = fs::path(folder) / fileName;
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) {
            return candidate.string();
        }
    }
    throw RenderError("cannot find the instrument " + fileName + "; looked in " + joined(folders, ", ") +
                      ". Name a module with --plugin, or install the instrument");
}

void printModuleList(std::ostream& out) {
    const std::vector<std::string> folders = moduleSearchPath();
    std::set<fs::path> listed;
    int modules = 0;
    for (const std::string& folder : folders) {
        std::error_code error;
        std::vector<fs::path> found;
        for (fs::recursive_directory_iterator
                 it(folder, fs::directory_options::skip_permission_denied, error),
             end;
             !error && it != end; it.increment(error)) {
            if (it->path().extension() == ".so" && it->is_regular_file(error)) {
                found.push_back(it->path());
            }
        }
        std::sort(found.begin(), found.end());
        for (const fs::path& path : found) {
            // A module reached twice (a link beside the tool, a folder named twice) is listed once.
            if (listed.insert(fs::weakly_canonical(path, error)).second) {
                out << path.string() << ": " << probe(path.string()) << "\n";
                ++modules;
            }
        }
    }
    if (modules == 0) {
        out << "no VST 2 modules in " << joined(folders, ", ") << "\n";
    }
}

}  // namespace render
