/*
 * Loads a plug-in, copies what it declares into a plain description, and prints that as aligned
 * text or as JSON. Both printers go through the same describing step, which finishes before they
 * write, so a plug-in that fails to load leaves the output untouched. The plug-in itself lives
 * only during that step, and the printers work on the copied strings and numbers alone.
 */
#include "ModuleInfo.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "Json.h"
#include "PluginLoader.h"

namespace render {

namespace {

// The value is the plug-in's own number, while text and unit are how the plug-in shows it.
struct ParameterInfo {
    std::string name;
    float value = 0.0f;
    std::string text;
    std::string unit;
};

// Programs that the next ones repeat in name are one run: "1-31  Init".
struct ProgramRun {
    // Both ends are indices from 0 and both belong to the run, so a program with a name of its own
    // has first equal to last.
    int first = 0;
    int last = 0;
    std::string name;
};

// Holds copies only and nothing that points into the plug-in, so it stays valid after the module
// is unloaded.
struct ModuleDescription {
    std::string path;
    std::string format;
    std::string name;
    std::string vendor;
    std::string id;
    std::string version;
    bool instrument = false;
    int inputs = 0;
    std::vector<std::string> outputNames;  // one for each output, empty where it has none
    std::vector<ParameterInfo> parameters;
    int programs = 0;
    std::vector<ProgramRun> programRuns;
};

// Adds an "s" for every number but 1: "1 input", "2 inputs", "0 inputs".
std::string count(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// Throws whatever loading throws. The unique_ptr releases the plug-in on return, so everything
// that is to be printed must be copied out here.
ModuleDescription describeModule(const PluginSettings& reference) {
    const std::unique_ptr<Plugin> loaded = loadPlugin(reference.path, reference.id);
    Plugin& plugin = *loaded;
    ModuleDescription description;
    description.path = reference.path;
    description.format = formatName(plugin.format());
    description.name = plugin.name();
    description.vendor = plugin.vendor();
    description.id = plugin.id();
    description.version = plugin.version();
    description.instrument = plugin.isInstrument();
    description.inputs = plugin.numInputs();
    for (int index = 0; index < plugin.numOutputs(); ++index) {
        description.outputNames.push_back(plugin.outputName(index));
    }
    for (int index = 0; index < plugin.numParams(); ++index) {
        description.parameters.push_back({plugin.parameterName(index), plugin.parameterValue(index),
                                          plugin.parameterText(index), plugin.parameterLabel(index)});
    }
    description.programs = plugin.numPrograms();
    std::vector<std::string> names;
    for (int index = 0; index < description.programs; ++index) {
        names.push_back(plugin.programName(index));
    }
    // Only neighbours with equal names are joined: "Init", "Init", "Lead", "Init" gives the runs
    // 0-1 "Init", 2-2 "Lead" and 3-3 "Init". Each run starts just past the last one, so every
    // program falls in exactly one, and no programs give no runs.
    for (std::size_t first = 0; first < names.size();) {
        std::size_t last = first;
        while (last + 1 < names.size() && names[last + 1] == names[first]) {
            ++last;
        }
        description.programRuns.push_back({static_cast<int>(first), static_cast<int>(last), names[first]});
        first = last + 1;
    }
    return description;
}

// Fixed notation keeps the column even in the text listing: 0.5 becomes "0.5000".
std::string fourDecimals(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", static_cast<double>(value));
    return text;
}

// Writes one object with no line end, so that the caller can set commas between several.
void printJson(std::ostream& out, const ModuleDescription& module) {
    // A VST 2 version is a number; CLAP's and LV2's are texts.
    const bool number = module.format == "VST 2" && !module.version.empty();
    // An empty version goes through jsonText even for VST 2, because a bare nothing after the
    // colon would not be valid JSON.
    out << "{\"path\": " << jsonText(module.path) << ", \"format\": " << jsonText(module.format)
        << ", \"name\": " << jsonText(module.name) << ", \"vendor\": " << jsonText(module.vendor)
        << ", \"id\": " << jsonText(module.id)
        << ", \"version\": " << (number ? module.version : jsonText(module.version))
        << ", \"kind\": " << jsonText(module.instrument ? "instrument" : "effect")
        << ", \"inputs\": " << module.inputs << ", \"outputs\": " << module.outputNames.size()
        << ", \"outputNames\": [";
    // Outputs are numbered from 1 here, as in the text listing, whereas parameters and programs
    // keep their indices from 0.
    for (std::size_t i = 0; i < module.outputNames.size(); ++i) {
        out << (i == 0 ? "" : ", ") << "{\"output\": " << i + 1
            << ", \"name\": " << jsonText(module.outputNames[i]) << "}";
    }
    out << "], \"parameters\": [";
    for (std::size_t i = 0; i < module.parameters.size(); ++i) {
        const ParameterInfo& parameter = module.parameters[i];
        out << (i == 0 ? "" : ", ") << "{\"index\": " << i << ", \"name\": " << jsonText(parameter.name)
            << ", \"value\": " << fourDecimals(parameter.value) << ", \"text\": " << jsonText(parameter.text)
            << ", \"unit\": " << jsonText(parameter.unit) << "}";
    }
    out << "], \"programs\": " << module.programs << ", \"programNames\": [";
    for (std::size_t i = 0; i < module.programRuns.size(); ++i) {
        const ProgramRun& run = module.programRuns[i];
        out << (i == 0 ? "" : ", ") << "{\"first\": " << run.first << ", \"last\": " << run.last
            << ", \"name\": " << jsonText(run.name) << "}";
    }
    out << "]}";
}

}  // namespace

// The labels are padded to a column of twelve characters, and lines with nothing to say, such as a
// missing vendor, are left out.
void printModuleInfo(std::ostream& out, const PluginSettings& plugin) {
    const ModuleDescription module = describeModule(plugin);
    out << "module      " << module.path << "\n";
    out << "format      " << module.format << "\n";
    out << "name        " << module.name << "\n";
    if (!module.vendor.empty()) {
        out << "vendor      " << module.vendor << "\n";
    }
    out << "id          " << module.id << (module.version.empty() ? "" : ", version " + module.version)
        << "\n";
    const int outputs = static_cast<int>(module.outputNames.size());
    out << "kind        " << (module.instrument ? "instrument" : "effect") << ", "
        << count(module.inputs, "input") << ", " << count(outputs, "output") << "\n";
    // Only outputs with a name are listed, and each keeps its own number: the names "Main", "" and
    // "Aux" give "1 Main, 3 Aux". With no names at all the line is dropped.
    std::string outputNames;
    for (int index = 0; index < outputs; ++index) {
        const std::string& name = module.outputNames[static_cast<std::size_t>(index)];
        if (!name.empty()) {
            outputNames += (outputNames.empty() ? "" : ", ") + std::to_string(index + 1) + " " + name;
        }
    }
    if (!outputNames.empty()) {
        out << "outputs     " << outputNames << "\n";
    }
    out << "parameters  " << module.parameters.size()
        << (module.parameters.empty() ? "" : " (value 0..1, then as shown)") << "\n";
    // The longest name has to be known before the first row is written; it also keeps the
    // subtraction in the padding below from going under zero.
    std::size_t nameWidth = 0;
    for (const ParameterInfo& parameter : module.parameters) {
        nameWidth = std::max(nameWidth, parameter.name.size());
    }
    for (std::size_t index = 0; index < module.parameters.size(); ++index) {
        const ParameterInfo& parameter = module.parameters[index];
        out << "  " << index << "  " << parameter.name << std::string(nameWidth - parameter.name.size(), ' ')
            << "  " << fourDecimals(parameter.value) << "  " << parameter.text
            << (parameter.unit.empty() ? "" : " " + parameter.unit) << "\n";
    }
    out << "programs    " << module.programs << "\n";
    for (const ProgramRun& run : module.programRuns) {
        const std::string range = run.first == run.last
                                      ? std::to_string(run.first)
                                      : std::to_string(run.first) + "-" + std::to_string(run.last);
        // Ranges are padded to six characters, and a longer one still gets one space: "0" is
        // followed by five, "1-31" by two and "100-127" by one.
        out << "  " << range << std::string(range.size() < 6 ? 6 - range.size() : 1, ' ')
            << (run.name.empty() ? "(no name)" : run.name) << "\n";
    }
}

void printModuleInfoJson(std::ostream& out, const std::vector<PluginSettings>& plugins) {
    // Every module is described before anything is written, so that a failure leaves stdout empty.
    std::vector<ModuleDescription> modules;
    // Each plug-in is released before the next is loaded, since describeModule returns only the
    // description.
    for (const PluginSettings& plugin : plugins) {
        modules.push_back(describeModule(plugin));
    }
    out << "{\"modules\": [";
    for (std::size_t i = 0; i < modules.size(); ++i) {
        out << (i == 0 ? "" : ", ");
        printJson(out, modules[i]);
    }
    out << "]}\n";
}

}  // namespace render
