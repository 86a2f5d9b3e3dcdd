// vornelio-render: plays an audio file through a VST 2 plug-in under a MIDI performance and writes the
// result, offline and as fast as the plug-in allows. `--demo` renders the built-in demonstration.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFiles.h"
#include "Demo.h"
#include "MidiPerformance.h"
#include "RenderError.h"
#include "RenderSession.h"

namespace {

constexpr const char* kToolName = "vornelio-render";
constexpr const char* kDefaultOutput = "render.wav";
constexpr const char* kDefaultDemoFolder = "vornelio-demo";
constexpr double kDefaultSampleRate = 44100.0;

std::atomic<bool> stopRequested{false};

// The folder that --demo made, so that a failed demo does not leave it behind empty.
std::filesystem::path createdDemoFolder;

void removeEmptyDemoFolder() {
    std::error_code ignored;
    if (!createdDemoFolder.empty() && std::filesystem::is_empty(createdDemoFolder, ignored)) {
        std::filesystem::remove(createdDemoFolder, ignored);
    }
}

void requestStop(int) { stopRequested.store(true); }

// Ctrl-C ends the render cleanly, so the half-written temporary file is removed.
void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = &requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The instrument of this build, or, when the tool was built without it, VornelioVSTi.so beside the tool.
std::string defaultPluginPath() {
    const std::string configured = VORNELIO_DEFAULT_PLUGIN;
    if (!configured.empty() && configured.front() == '/') {
        return configured;
    }
    std::error_code error;
    const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? configured : (tool.parent_path() / configured).string();
}

struct CommandLine {
    std::string input;
    std::string midi;
    std::string output = kDefaultOutput;
    std::string plugin = defaultPluginPath();
    int blockSize = 512;
    std::optional<double> sampleRate;
    double tail = 4.0;
    std::optional<double> length;
    std::optional<int> program;
    std::vector<std::string> parameters;
    std::string format;
    std::string plot;
    std::string demoFolder;
    bool demo = false;  // --demo was given, with or without a folder
    bool info = false;
};

// The whole text as a number, or nothing when it is not one.
std::optional<double> parseNumber(const std::string& text) {
    std::size_t used = 0;
    try {
        const double value = std::stod(text, &used);
        return used == text.size() ? std::optional<double>(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A check for a number option that explains itself: "--tail: must lie between 0 and 3600".
CLI::Validator between(double low, double high) {
    std::ostringstream range;
    range << std::setprecision(12) << "must lie between " << low << " and " << high;
    return CLI::Validator(
        [low, high, message = range.str()](const std::string& text) -> std::string {
            const std::optional<double> value = parseNumber(text);
            if (!value) {
                return text + " is not a number";
            }
            return *value >= low && *value <= high ? std::string() : message + ", not " + text;
        },
        "");
}

render::ParameterSetting parseParameter(const std::string& text) {
    const std::size_t equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        throw render::RenderError("--param \"" + text + "\" is not of the form NAME=VALUE");
    }
    const std::string valueText = text.substr(equals + 1);
    const std::optional<double> number = parseNumber(valueText);
    if (!number) {
        throw render::RenderError("--param \"" + text + "\": " + valueText + " is not a number");
    }
    const auto value = static_cast<float>(*number);
    if (!(value >= 0.0f && value <= 1.0f)) {
        throw render::RenderError("--param \"" + text + "\": the value must lie between 0 and 1");
    }
    return {text.substr(0, equals), value};
}

render::RenderSettings settingsFrom(const CommandLine& line) {
    render::RenderSettings settings;
    settings.pluginPath = line.plugin;
    settings.blockSize = line.blockSize;
    settings.tailSeconds = line.tail;
    settings.lengthSeconds = line.length;
    settings.program = line.program;
    settings.outputPath = line.output;
    settings.plotPath = line.plot;
    for (const std::string& parameter : line.parameters) {
        settings.parameters.push_back(parseParameter(parameter));
    }
    if (!line.plot.empty() && line.plot == line.output) {
        throw render::RenderError("the picture and the output cannot be the same file");
    }
    // Check the output's type before any work is done.
    settings.outputFormat = render::chooseOutputFormat(line.output, line.format);

    if (!line.input.empty()) {
        if (line.sampleRate) {
            throw render::RenderError(
                "--rate is only for renders without an input; the input's own rate is used");
        }
        settings.input = render::readAudioFile(line.input);
        settings.inputLabel = line.input;
    }
    settings.sampleRate =
        settings.input ? settings.input->sampleRate : line.sampleRate.value_or(kDefaultSampleRate);
    if (!line.midi.empty()) {
        render::MidiPerformance performance =
            render::readMidiFile(line.midi, static_cast<std::uint32_t>(std::llround(settings.sampleRate)));
        settings.events = std::move(performance.events);
        settings.skippedEvents = performance.skipped;
        settings.midiLabel = line.midi;
        for (const std::string& warning : performance.warnings) {
            std::cerr << kToolName << ": warning: " << warning << "\n";
        }
    }
    return settings;
}

render::RenderSettings demoSettings(const CommandLine& line) {
    const std::filesystem::path folder = line.demoFolder.empty() ? kDefaultDemoFolder : line.demoFolder;
    std::error_code error;
    if (std::filesystem::create_directories(folder, error)) {
        createdDemoFolder = folder;
    }
    if (error) {
        throw render::RenderError("cannot make the demo folder " + folder.string() + ": " + error.message());
    }
    render::DemoPerformance demo = render::makeDemo(kDefaultSampleRate);
    render::RenderSettings settings;
    settings.pluginPath = line.plugin;
    settings.blockSize = line.blockSize;
    settings.sampleRate = demo.input.sampleRate;
    settings.input = std::move(demo.input);
    settings.inputLabel = "synthesized phrase";
    settings.events = std::move(demo.events);
    settings.midiLabel = "the demo performance";
    settings.lengthSeconds = demo.seconds;
    settings.parameters = std::move(demo.parameters);
    settings.skipUnknownParameters = true;
    settings.outputPath = (folder / "demo.wav").string();
    settings.outputFormat = render::chooseOutputFormat(settings.outputPath, "float");
    settings.plotPath = (folder / "demo.png").string();
    return settings;
}

void describeOptions(CLI::App& app, CommandLine& line) {
    app.add_option("input,-i,--input", line.input,
                   "Audio file to play through the plug-in, mono or stereo (any type libsndfile reads); "
                   "none: silence")
        ->check(CLI::ExistingFile.description(""))
        ->type_name("FILE");
    app.add_option("-m,--midi", line.midi, "Standard MIDI File (type 0 or 1) with the performance")
        ->check(CLI::ExistingFile.description(""))
        ->type_name("FILE");
    app.add_option("-o,--output", line.output,
                   "Output file; its extension picks the type: .wav .flac .aiff .caf .w64 .au")
        ->type_name("FILE")
        ->capture_default_str();
    app.add_option("-p,--plugin", line.plugin, "VST 2 module to load")
        ->type_name("FILE")
        ->capture_default_str();
    app.add_option("-b,--block-size", line.blockSize, "Frames per audio block")
        ->check(between(1, 16384))
        ->type_name("FRAMES")
        ->capture_default_str();
    app.add_option("-r,--rate", line.sampleRate, "Sample rate in Hz when there is no input (default 44100)")
        ->check(between(1000, 768000))
        ->type_name("HZ");
    app.add_option("-t,--tail", line.tail,
                   "Seconds rendered after the input and the last MIDI event, so loops play out")
        ->check(between(0, 3600))
        ->type_name("SECONDS")
        ->capture_default_str();
    app.add_option("-l,--length", line.length, "Render exactly this many seconds instead")
        ->check(between(0.001, 36000))
        ->type_name("SECONDS");
    app.add_option("--program", line.program, "Program to select before rendering")
        ->check(between(0, 1000000))
        ->type_name("N");
    app.add_option("--param", line.parameters,
                   "Parameter value, by name or index, 0 to 1: \"Loop Mix=0.8\" (repeatable; applied "
                   "after --program)")
        ->allow_extra_args(false)
        ->type_name("NAME=VALUE");
    app.add_option("-f,--format", line.format,
                   "Sample format: pcm16, pcm24, pcm32, float or double (default: float, or pcm24 for FLAC)")
        ->type_name("FORMAT");
    app.add_option("--plot", line.plot,
                   "Also draw the input and output waveforms with the MIDI events into this PNG file")
        ->type_name("FILE.png");
    app.add_option("--demo", line.demoFolder,
                   "Render the built-in demo into DIR (default ./vornelio-demo): demo.wav and demo.png")
        ->expected(0, 1)
        ->type_name("[DIR]");
    app.add_flag("--info", line.info, "Show the module's name, channels, parameters and programs, and exit");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Render audio through a VST 2 plug-in under a MIDI performance, offline.", kToolName};
    CommandLine line;
    describeOptions(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        std::cerr << kToolName << ": error: " << error.what() << "\n";
        return 2;
    }
    line.demo = app.count("--demo") > 0;

    try {
        if (line.info) {
            render::printModuleInfo(std::cout, line.plugin);
            return 0;
        }
        if (line.demo) {
            for (const char* option : {"input", "--midi", "--output", "--plot", "--program", "--param",
                                       "--tail", "--length", "--rate", "--format"}) {
                if (app.count(option) > 0) {
                    throw render::RenderError(std::string("--demo makes its own performance; leave out ") +
                                              option);
                }
            }
        }
        const render::RenderSettings settings = line.demo ? demoSettings(line) : settingsFrom(line);
        catchInterrupts();
        const render::RenderReport report = render::runRender(settings, stopRequested);
        render::printSummary(std::cout, report);
        return 0;
    } catch (const render::RenderError& error) {
        std::cerr << kToolName << ": error: " << error.what() << "\n";
        removeEmptyDemoFolder();
        return stopRequested.load() ? 130 : 1;
    } catch (const std::exception& error) {
        // Nothing else is expected here; still one line and no crash, e.g. when memory runs out.
        std::cerr << kToolName << ": error: " << error.what() << "\n";
        removeEmptyDemoFolder();
        return 1;
    }
}
