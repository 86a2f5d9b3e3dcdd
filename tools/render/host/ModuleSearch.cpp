#include "ModuleSearch.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <set>

#include "Json.h"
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

// What --list learns of one module: name, vendor, kind and channels, or why it cannot be loaded.
struct ListedModule {
    std::string path;
    std::string error;  // empty when it loaded
    std::string name;
    std::string vendor;
    bool instrument = false;
    int inputs = 0;
    int outputs = 0;
};

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Runs in the child process; the answer travels through the pipe as lines: "ok", the name, the vendor,
// the kind and the channel counts, or "error" and the reason.
std::string describe(const std::string& path) {
    try {
        VstModule module(path);
        PluginInstance plugin(module.createInstance());
        return "ok\n" + oneLine(plugin.effectName()) + "\n" + oneLine(plugin.vendorString()) + "\n" +
               (plugin.isSynth() ? "instrument" : "effect") + "\n" + std::to_string(plugin.numInputs()) +
               "\n" + std::to_string(plugin.numOutputs());
    } catch (const std::exception& error) {
        return "error\n" + oneLine(error.what());
    }
}

ListedModule failed(const std::string& path, const std::string& reason) {
    ListedModule listed;
    listed.path = path;
    listed.error = reason;
    return listed;
}

ListedModule answerOf(const std::string& path, const std::string& answer) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= answer.size();) {
        const std::size_t end = std::min(answer.find('\n', start), answer.size());
        lines.push_back(answer.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() == 2 && lines[0] == "error") {
        return failed(path, lines[1]);
    }
    const auto number = [](const std::string& text) {
        return !text.empty() && text.size() < 9 &&
               std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    if (lines.size() != 6 || lines[0] != "ok" || !number(lines[4]) || !number(lines[5])) {
        return failed(path, "no answer from the child process that loaded it");
    }
    ListedModule listed;
    listed.path = path;
    listed.name = lines[1];
    listed.vendor = lines[2];
    listed.instrument = lines[3] == "instrument";
    listed.inputs = std::stoi(lines[4]);
    listed.outputs = std::stoi(lines[5]);
    return listed;
}

// Loads the module in a child process and returns what it said, or how it ended.
ListedModule probe(const std::string& path) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return failed(path, "no pipe to a child process");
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
        return failed(path, "no child process");
    }
    if (WIFSIGNALED(status)) {
        return failed(path, WTERMSIG(status) == SIGALRM
                                ? "it did not come up within " + std::to_string(kProbeSeconds) + " s"
                                : "it crashed (signal " + std::to_string(WTERMSIG(status)) + ")");
    }
    return answerOf(path, text);
}

std::string count(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

void printListed(std::ostream& out, const ListedModule& module) {
    out << module.path << ": ";
    if (!module.error.empty()) {
        out << "not loaded: " << module.error << "\n";
        return;
    }
    out << (module.name.empty() ? "(no name)" : module.name)
        << (module.vendor.empty() ? "" : " by " + module.vendor) << ", "
        << (module.instrument ? "instrument" : "effect") << ", " << count(module.inputs, "input") << ", "
        << count(module.outputs, "output") << "\n";
}

void printListedJson(std::ostream& out, const ListedModule& module) {
    out << "{\"path\": " << jsonText(module.path)
        << ", \"loaded\": " << (module.error.empty() ? "true" : "false");
    if (!module.error.empty()) {
        out << ", \"error\": " << jsonText(module.error) << "}";
        return;
    }
    out << ", \"name\": " << jsonText(module.name) << ", \"vendor\": " << jsonText(module.vendor)
        << ", \"kind\": " << jsonText(module.instrument ? "instrument" : "effect")
        << ", \"inputs\": " << module.inputs << ", \"outputs\": " << module.outputs << "}";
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

void printModuleList(std::ostream& out, bool json) {
    const std::vector<std::string> folders = moduleSearchPath();
    std::set<fs::path> listed;
    std::vector<ListedModule> modules;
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
                modules.push_back(probe(path.string()));
                if (!json) {
                    printListed(out, modules.back());
                }
            }
        }
    }
    if (json) {
        out << "{\"folders\": [";
        for (std::size_t i = 0; i < folders.size(); ++i) {
            out << (i == 0 ? "" : ", ") << jsonText(folders[i]);
        }
        out << "], \"modules\": [";
        for (std::size_t i = 0; i < modules.size(); ++i) {
            out << (i == 0 ? "" : ", ");
            printListedJson(out, modules[i]);
        }
        out << "]}\n";
    } else if (modules.empty()) {
        out << "no VST 2 modules in " << joined(folders, ", ") << "\n";
    }
}

}  // namespace render
