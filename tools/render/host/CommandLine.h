// The command line of vornelio-render: its options, and the settings of a render (or of the demo)
// that a parsed command line asks for.
#pragma once

#include <CLI/CLI.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "RenderSession.h"

namespace render {

struct CommandLine {
    std::string input;
    std::string midi;
    std::string output = "render.wav";
    std::vector<std::string> plugins;    // empty: the instrument, wherever it is found
    std::vector<std::string> pluginIds;  // [P:]ID
    std::string instrumentFile;          // the instrument's module, named before the options are described
    int blockSize = 512;
    bool noSplit = false;
    std::string rate;  // checked to be a whole number
    double tail = 4.0;
    std::optional<double> length;
    std::optional<int> laps;
    std::optional<double> tempo;
    std::string timeSignature;
    std::vector<std::string> programs;    // [P:]N
    std::vector<std::string> parameters;  // [P:]NAME=VALUE
    std::string format;
    std::string outputs;
    std::string plot;
    std::string demoFolder;
    bool info = false;
    bool list = false;
    bool quiet = false;
    bool json = false;
};

void describeOptions(CLI::App& app, CommandLine& line);

// What the tool prints when it is called without arguments.
void printUsage(std::ostream& out);

// The plug-ins that the command line names (each with the --plugin-id that chooses it), or the
// instrument. Throws RenderError when it is not found, UsageError for an id of no plug-in of the chain.
std::vector<PluginSettings> chainPlugins(const CommandLine& line);

// Throw UsageError for values that do not make sense together, RenderError for an instrument not found.
RenderSettings renderSettings(const CommandLine& line, const CLI::App& app);

}  // namespace render
