// vornelio-render: plays an audio file through a chain of VST 2, CLAP and LV2 plug-ins under a MIDI
// performance and writes the result, offline and as fast as the plug-ins allow. `--demo` renders the built-in
// demonstration, `--info` and `--list` describe modules.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "AudioFiles.h"
#include "CommandLine.h"
#include "Demo.h"
#include "ModuleInfo.h"
#include "ModuleSearch.h"
#include "RenderError.h"
#include "RenderSession.h"
#include "Summary.h"
#include "VornelioInstrument.h"
#include "cli/Options.h"

namespace {

constexpr const char* kToolName = "vornelio-render";

// Set by the signal handler: the render stops at its next block and removes its partial files.
std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;

void requestStop(int signal) {
    stopSignal = signal;
    stopRequested.store(true);
}

// Ctrl-C, a closed terminal and a polite kill all end the render cleanly.
void catchSignals() {
    struct sigaction action {};
    action.sa_handler = &requestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        sigaction(signal, &action, nullptr);
    }
}

// After the clean-up, end by the signal itself, so that the caller (a shell, make) sees it: 128 + its
// number, e.g. 143 for SIGTERM.
[[noreturn]] void endBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}

void removeEmptyFolder(const std::string& folder) {
    std::error_code ignored;
    if (!folder.empty() && std::filesystem::is_empty(folder, ignored)) {
        std::filesystem::remove(folder, ignored);
    }
}

int fail(const std::exception& error, const std::string& createdFolder, int exitCode) {
    cli::printError(kToolName, error.what(), exitCode);
    removeEmptyFolder(createdFolder);
    if (stopSignal != 0) {
        endBySignal(stopSignal);
    }
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc <= 1) {
        render::printUsage(std::cerr);
        return 2;
    }
    CLI::App app{
        "Render audio through a chain of VST 2, CLAP and LV2 plug-ins under a MIDI performance, offline.",
        kToolName};
    render::CommandLine line;
    line.instrumentFile = render::kInstrumentFile;
    render::describeOptions(app, line);
    if (const std::optional<int> exitCode = cli::parse(app, argc, argv)) {
        return *exitCode;
    }

    std::string createdFolder;
    try {
        if (line.list) {
            render::printModuleList(std::cout, line.json);
            return 0;
        }
        if (line.info) {
            const std::vector<render::PluginSettings> chain = render::chainPlugins(line);
            if (line.json) {
                render::printModuleInfoJson(std::cout, chain);
                return 0;
            }
            for (std::size_t i = 0; i < chain.size(); ++i) {
                std::cout << (i == 0 ? "" : "\n");
                render::printModuleInfo(std::cout, chain[i]);
            }
            return 0;
        }
        render::RenderSettings settings = app.count("--demo") > 0
                                              ? render::demoSettings(line, app, createdFolder)
                                              : render::renderSettings(line, app);
        static const render::VornelioInstrument instrument;
        settings.instrument = &instrument;
        catchSignals();
        const render::RenderReport report = render::runRender(
            settings, stopRequested,
            [](const std::string& text) { std::cerr << kToolName << ": warning: " << text << "\n"; });
        // The audio has standard output to itself when it goes there.
        std::ostream& summary = settings.outputPath == render::kStandardStream ? std::cerr : std::cout;
        if (line.json) {
            render::printJson(summary, report);
        } else if (!line.quiet) {
            render::printSummary(summary, report);
        }
        return 0;
    } catch (const render::UsageError& error) {
        return fail(error, createdFolder, 2);
    } catch (const std::exception& error) {
        // A RenderError, or (not expected) anything else: one line and no crash, e.g. when memory runs out.
        return fail(error, createdFolder, 1);
    }
}
