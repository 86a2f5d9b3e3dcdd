#include "ModuleInfo.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "PluginInstance.h"
#include "VstModule.h"

namespace render {

namespace {

std::string count(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

std::string fourCharacters(vst::int32 code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((static_cast<std::uint32_t>(code) >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return text;
}

// Names that the next ones repeat are shown once for the whole run: "1-31  Init".
void printPrograms(std::ostream& out, PluginInstance& plugin) {
    std::vector<std::string> names;
    for (int index = 0; index < plugin.numPrograms(); ++index) {
        names.push_back(plugin.programName(index));
    }
    for (std::size_t first = 0; first < names.size();) {
        std::size_t last = first;
        while (last + 1 < names.size() && names[last + 1] == names[first]) {
            ++last;
        }
        const std::string range =
            first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
        out << "  " << range << std::string(range.size() < 6 ? 6 - range.size() : 1, ' ')
            << (names[first].empty() ? "(no name)" : names[first]) << "\n";
        first = last + 1;
    }
}

}  // namespace

void printModuleInfo(std::ostream& out, const std::string& pluginPath) {
    VstModule module(pluginPath);
    PluginInstance plugin(module.createInstance());
    out << "module      " << pluginPath << "\n";
    out << "name        " << plugin.effectName() << "\n";
    const std::string vendor = plugin.vendorString();
    if (!vendor.empty()) {
        out << "vendor      " << vendor << "\n";
    }
    out << "id          " << fourCharacters(plugin.uniqueId()) << ", version " << plugin.version() << "\n";
    out << "kind        " << (plugin.isSynth() ? "instrument" : "effect") << ", "
        << count(plugin.numInputs(), "input") << ", " << count(plugin.numOutputs(), "output") << "\n";
    std::string outputNames;
    for (int index = 0; index < plugin.numOutputs(); ++index) {
        const std::string name = plugin.outputName(index);
        if (!name.empty()) {
            outputNames += (outputNames.empty() ? "" : ", ") + std::to_string(index + 1) + " " + name;
        }
    }
    if (!outputNames.empty()) {
        out << "outputs     " << outputNames << "\n";
    }
    out << "parameters  " << plugin.numParams()
        << (plugin.numParams() > 0 ? " (value 0..1, then as shown)" : "") << "\n";
    std::size_t nameWidth = 0;
    std::vector<std::string> names;
    for (int index = 0; index < plugin.numParams(); ++index) {
        names.push_back(plugin.parameterName(index));
        nameWidth = std::max(nameWidth, names.back().size());
    }
    for (int index = 0; index < plugin.numParams(); ++index) {
        const std::string& name = names[static_cast<std::size_t>(index)];
        char value[32];
        std::snprintf(value, sizeof value, "%.4f", static_cast<double>(plugin.parameterValue(index)));
        const std::string text = plugin.parameterText(index);
        const std::string unit = plugin.parameterLabel(index);
        out << "  " << index << "  " << name << std::string(nameWidth - name.size(), ' ') << "  " << value
            << "  " << text << (unit.empty() ? "" : " " + unit) << "\n";
    }
    out << "programs    " << plugin.numPrograms() << "\n";
    printPrograms(out, plugin);
}

}  // namespace render
