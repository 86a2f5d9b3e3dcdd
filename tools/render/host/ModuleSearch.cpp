/*
 * Finds plug-ins on disk, either one VST 2 module by its file name or all of them for a listing.
 * Since loading a module runs its code, the listing forks a child for each VST 2 or CLAP file; the
 * child loads it and sends lines of text through a pipe, and the parent parses them or reports how
 * the child ended. LV2 plug-ins are listed through lilv in the tool's own process. Text is printed
 * as results come in, whereas JSON is written at the end from the collected results.
 */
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

#include "ClapPlugin.h"
#include "Json.h"
#include "Lv2Plugin.h"
#include "PluginLoader.h"
#include "RenderError.h"
#include "VstPlugin.h"

namespace render {

namespace fs = std::filesystem;

namespace {

// A module gets this long to come up in --list before it is given up on.
constexpr unsigned kProbeSeconds = 10;

// The separator goes in front of a part once there is text before it, so none trails at the end
// and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : separator) + part;
    }
    return text;
}

// What --list learns of one module: name, vendor, kind and channels, or why it cannot be loaded.
struct ListedModule {
    // The file that was probed; several entries share it when one CLAP file holds several
    // plug-ins.
    std::string path;
    std::string id;     // a CLAP plug-in's, which its file may hold with others
    std::string error;  // empty when it loaded
    std::string name;
    std::string vendor;
    bool instrument = false;
    int inputs = 0;
    int outputs = 0;
};

// The answer is split at line ends, so a line break inside a name or a reason would shift every
// field after it.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Runs in the child process; the answer travels through the pipe as lines: "ok" and for each plug-in
// its id, name, vendor, kind and channel counts, or "error" and the reason.
std::string describe(const std::string& path, bool clap) {
    // Each field is preceded by a line end rather than followed by one, so the answer has no empty
    // line at its end. The order and number of fields must match answerOf and kRecordLines: "ok",
    // "", "Echo", "Acme", "effect", "2", "2" is a complete answer for one VST 2 module.
    const auto record = [](const Plugin& plugin) {
        return "\n" + oneLine((plugin.format() == PluginFormat::clap ? plugin.id() : std::string())) + "\n" +
               oneLine(plugin.name()) + "\n" + oneLine(plugin.vendor()) + "\n" +
               (plugin.isInstrument() ? "instrument" : "effect") + "\n" + std::to_string(plugin.numInputs()) +
               "\n" + std::to_string(plugin.numOutputs());
    };
    try {
        std::string answer = "ok";
        if (!clap) {
            answer += record(VstPlugin(path));
        } else {
            // If one plug-in of the file throws, the records gathered so far are dropped and the
            // whole file is answered as an error.
            for (const ClapDescription& description : describeClapFile(path)) {
                answer += record(ClapPlugin(path, description.id));
            }
        }
        return answer;
    } catch (const std::exception& error) {
        // The exception cannot cross to the parent process, so its text is sent in its place.
        return "error\n" + oneLine(error.what());
    }
}

ListedModule failed(const std::string& path, const std::string& reason) {
    ListedModule listed;
    listed.path = path;
    listed.error = reason;
    return listed;
}

// The number of lines that describe writes for each plug-in; the two must change together.
constexpr std::size_t kRecordLines = 6;

// Turns the child's text back into entries. The result is never empty: whatever does not parse,
// and a file with no plug-ins, becomes one failed entry, and callers rely on that.
std::vector<ListedModule> answerOf(const std::string& path, const std::string& answer) {
    std::vector<std::string> lines;
    // Running up to and including the size keeps an empty last field, and turns an empty answer
    // into a single empty line, which is then refused for not being "ok".
    for (std::size_t start = 0; start <= answer.size();) {
        const std::size_t end = std::min(answer.find('\n', start), answer.size());
        lines.push_back(answer.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() == 2 && lines[0] == "error") {
        return {failed(path, lines[1])};
    }
    // Accepts digits only and at most eight of them, so the largest number is 99,999,999 and
    // std::stoi below cannot throw.
    const auto number = [](const std::string& text) {
        return !text.empty() && text.size() < 9 &&
               std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    // Catches a child that ended without writing, for instance because the module's code called
    // exit, and an answer cut off in mid-record: 7 lines pass with (7 - 1) % 6 = 0, while 6 lines
    // leave 5 and fail.
    if (lines.empty() || lines[0] != "ok" || (lines.size() - 1) % kRecordLines != 0) {
        return {failed(path, "no answer from the child process that loaded it")};
    }
    std::vector<ListedModule> modules;
    for (std::size_t first = 1; first < lines.size(); first += kRecordLines) {
        if (!number(lines[first + 4]) || !number(lines[first + 5])) {
            return {failed(path, "no answer from the child process that loaded it")};
        }
        ListedModule listed;
        listed.path = path;
        listed.id = lines[first];
        listed.name = lines[first + 1];
        listed.vendor = lines[first + 2];
        listed.instrument = lines[first + 3] == "instrument";
        listed.inputs = std::stoi(lines[first + 4]);
        listed.outputs = std::stoi(lines[first + 5]);
        modules.push_back(listed);
    }
    // Reached when the answer is "ok" alone, which is what a CLAP file describing no plug-ins
    // gives.
    if (modules.empty()) {
        return {failed(path, "it holds no plug-ins")};
    }
    return modules;
}

// Loads the module in a child process and returns what it said, or how it ended.
std::vector<ListedModule> probe(const std::string& path, bool clap) {
    // The child writes to channel[1] and the parent reads from channel[0]. Each closes the end it
    // does not use; the parent would otherwise never see the end of the data, as it would itself
    // hold a writing end open.
    int channel[2];
    if (::pipe(channel) != 0) {
        return {failed(path, "no pipe to a child process")};
    }
    // A failed fork gives -1 and takes the parent's path: the read below ends at once, and the
    // failure is reported where the child is waited for.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::alarm(kProbeSeconds);
        // The alarm is set before this call, so the time limit covers loading as well as the
        // queries. The child then leaves by _exit, which skips exit handlers and does not flush
        // output buffers copied from the parent.
        const std::string text = describe(path, clap);
        const ssize_t ignored = ::write(channel[1], text.data(), text.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[512];
    // The pipe is read to its end before the child is waited for. The other way round, a child
    // with more text than the pipe holds would block in its write while the parent waited for it
    // to end.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return {failed(path, "no child process")};
    }
    // A signal outweighs any text received. SIGALRM is taken as the time limit running out, any
    // other signal as a crash.
    if (WIFSIGNALED(status)) {
        return {failed(path, WTERMSIG(status) == SIGALRM
                                 ? "it did not come up within " + std::to_string(kProbeSeconds) + " s"
                                 : "it crashed (signal " + std::to_string(WTERMSIG(status)) + ")")};
    }
    return answerOf(path, text);
}

std::string count(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// A failed module gets its path and the reason only, as its other fields were never filled.
void printListed(std::ostream& out, const ListedModule& module) {
    out << module.path << (module.id.empty() ? "" : " " + module.id) << ": ";
    if (!module.error.empty()) {
        out << "not loaded: " << module.error << "\n";
        return;
    }
    out << (module.name.empty() ? "(no name)" : module.name)
        << (module.vendor.empty() ? "" : " by " + module.vendor) << ", "
        << (module.instrument ? "instrument" : "effect") << ", " << count(module.inputs, "input") << ", "
        << count(module.outputs, "output") << "\n";
}

// The object of a failed module closes after "error", so a reader should look at "loaded" before
// expecting a name, a kind or channel counts.
void printListedJson(std::ostream& out, const ListedModule& module, const char* format) {
    out << "{\"path\": " << jsonText(module.path) << ", \"format\": " << jsonText(format);
    if (!module.id.empty()) {
        out << ", \"id\": " << jsonText(module.id);
    }
    out << ", \"loaded\": " << (module.error.empty() ? "true" : "false");
    if (!module.error.empty()) {
        out << ", \"error\": " << jsonText(module.error) << "}";
        return;
    }
    out << ", \"name\": " << jsonText(module.name) << ", \"vendor\": " << jsonText(module.vendor)
        << ", \"kind\": " << jsonText(module.instrument ? "instrument" : "effect")
        << ", \"inputs\": " << module.inputs << ", \"outputs\": " << module.outputs << "}";
}

void printLv2(std::ostream& out, const Lv2Description& plugin) {
    out << plugin.uri << ": " << (plugin.name.empty() ? "(no name)" : plugin.name)
        << (plugin.vendor.empty() ? "" : " by " + plugin.vendor) << ", "
        << (plugin.instrument ? "instrument" : "effect") << ", " << count(plugin.inputs, "input") << ", "
        << count(plugin.outputs, "output") << ", LV2 in " << plugin.bundle << "\n";
}

// There is no "loaded" key here, since the LV2 entries come from lilv's descriptions and not from
// a probe.
void printLv2Json(std::ostream& out, const Lv2Description& plugin) {
    out << "{\"uri\": " << jsonText(plugin.uri)
        << ", \"format\": \"LV2\", \"bundle\": " << jsonText(plugin.bundle)
        << ", \"name\": " << jsonText(plugin.name) << ", \"vendor\": " << jsonText(plugin.vendor)
        << ", \"kind\": " << jsonText(plugin.instrument ? "instrument" : "effect")
        << ", \"inputs\": " << plugin.inputs << ", \"outputs\": " << plugin.outputs << "}";
}

void printFolders(std::ostream& out, const std::vector<std::string>& folders) {
    out << "[";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        out << (i == 0 ? "" : ", ") << jsonText(folders[i]);
    }
    out << "]";
}

}  // namespace

// The order matters, as findInstrument takes the first match.
std::vector<std::string> moduleSearchPath() {
    std::vector<std::string> folders;
    std::error_code error;
    // The link gives the path of the running program: /opt/render/bin/tool adds /opt/render/bin
    // and /opt/render/lib/vst. If it cannot be read, these two folders are left out and the search
    // goes on.
    const fs::path tool = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(tool.parent_path().string());
        folders.push_back((tool.parent_path().parent_path() / "lib" / "vst").string());
    }
    if (const char* path = std::getenv("VST_PATH")) {
        for (const std::string& folder : splitFolders(path)) {
            folders.push_back(folder);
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
        // Paths are compared by their normalised text, so /usr/lib/./vst counts as /usr/lib/vst;
        // the first spelling is kept, in its place. Links are not resolved here, which is why the
        // listing also compares canonical paths.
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
        // With an error code instead of an exception, a folder that is missing or cannot be read
        // is simply no match.
        if (fs::is_regular_file(candidate, error)) {
            return candidate.string();
        }
    }
    throw RenderError("cannot find the instrument " + fileName + "; looked in " + joined(folders, ", ") +
                      ". Name a module with --plugin, or install the instrument");
}

void printModuleList(std::ostream& out, bool json) {
    const std::vector<std::string> folders = moduleSearchPath();
    // Holds canonical paths and is shared by the VST 2 and the CLAP pass, so no file is probed
    // twice.
    std::set<fs::path> listed;
    std::vector<ListedModule> modules;
    for (const std::string& folder : folders) {
        std::error_code error;
        // Directory iteration has no defined order, so the files of each folder are gathered and
        // sorted to make the listing repeatable. A folder that does not exist sets the error code,
        // and the loop ends before its first step.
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
                // A VST 2 probe yields exactly one entry, loaded or failed, so front() is always
                // there.
                modules.push_back(probe(path.string(), false).front());
                if (!json) {
                    printListed(out, modules.back());
                }
            }
        }
    }
    if (!json && modules.empty()) {
        out << "no VST 2 modules in " << joined(folders, ", ") << "\n";
    }

    std::vector<ListedModule> clapPlugins;
    for (const std::string& file : clapFiles()) {
        std::error_code error;
        if (listed.insert(fs::weakly_canonical(file, error)).second) {
            // A CLAP file can yield several entries, and each is listed as a plug-in of its own.
            for (const ListedModule& plugin : probe(file, true)) {
                clapPlugins.push_back(plugin);
                if (!json) {
                    printListed(out, plugin);
                }
            }
        }
    }
    if (!json && clapPlugins.empty()) {
        out << "no CLAP plug-ins in " << joined(clapSearchPath(), ", ") << "\n";
    }

    // LV2 plug-ins describe themselves in their bundles' Turtle files: nothing is loaded to list them.
    const std::vector<Lv2Description> lv2Plugins = listLv2Plugins();
    if (!json) {
        for (const Lv2Description& plugin : lv2Plugins) {
            printLv2(out, plugin);
        }
        if (lv2Plugins.empty()) {
            out << "no LV2 plug-ins in " << joined(lv2SearchPath(), ", ") << "\n";
        }
        return;
    }
    // From here on only JSON is written, after all the probing is done, so no partial object
    // stands in the output while modules are being loaded.
    out << "{\"folders\": ";
    printFolders(out, folders);
    out << ", \"modules\": [";
    for (std::size_t i = 0; i < modules.size(); ++i) {
        out << (i == 0 ? "" : ", ");
        printListedJson(out, modules[i], "VST 2");
    }
    out << "], \"clap\": {\"folders\": ";
    printFolders(out, clapSearchPath());
    out << ", \"plugins\": [";
    for (std::size_t i = 0; i < clapPlugins.size(); ++i) {
        out << (i == 0 ? "" : ", ");
        printListedJson(out, clapPlugins[i], "CLAP");
    }
    out << "]}, \"lv2\": {\"folders\": ";
    printFolders(out, lv2SearchPath());
    out << ", \"plugins\": [";
    for (std::size_t i = 0; i < lv2Plugins.size(); ++i) {
        out << (i == 0 ? "" : ", ");
        printLv2Json(out, lv2Plugins[i]);
    }
    out << "]}}\n";
}

}  // namespace render
