/*
 * Turns settings into a finished render, and prints either its summary or a module's description.
 * runRender loads and checks the module, applies program and parameters, then lets the block loop
 * stream the output into OutputSinks, which feeds the file writer, level meters and waveforms in
 * the same pass. The report is filled in along the way and later supplies the plot's title and the
 * printed summary. Files are committed last, after the audio is closed and the plot drawn, so an
 * earlier exception skips both commits.
 */
#include "RenderSession.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "EventLabels.h"
#include "PendingFile.h"
#include "Plot.h"
#include "PluginInstance.h"
#include "Progress.h"
#include "RenderError.h"
#include "RenderLoop.h"
#include "VstModule.h"
#include "Waveform.h"

namespace render {

namespace {

// Lower-cases and trims, so "  Cutoff " becomes "cutoff" and a text of blanks becomes empty. The
// characters pass through as unsigned char because tolower and isspace are undefined for negative
// values other than EOF.
std::string normalised(const std::string& text) {
    std::string result;
    for (unsigned char c : text) {
        result += static_cast<char>(std::tolower(c));
    }
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    result.erase(result.begin(), std::find_if(result.begin(), result.end(), notSpace));
    result.erase(std::find_if(result.rbegin(), result.rend(), notSpace).base(), result.end());
    return result;
}

// A parameter named as the plug-in names it (case and surrounding blanks aside), or by its index.
// Returns -1 when there is no such parameter.
int findParameter(PluginInstance& plugin, const std::string& name) {
    // Names are tried before indices, so a parameter actually called "3" wins over the one at
    // index 3. With duplicate names the lowest index is taken.
    const std::string wanted = normalised(name);
    for (int index = 0; index < plugin.numParams(); ++index) {
        if (normalised(plugin.parameterName(index)) == wanted) {
            return index;
        }
    }
    // Only digits are accepted, which rules out a sign and so a negative index. A number too large
    // for long comes back as LONG_MAX and fails the range check below.
    if (!wanted.empty() &&
        std::all_of(wanted.begin(), wanted.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const long index = std::strtol(wanted.c_str(), nullptr, 10);
        if (index < plugin.numParams()) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// Builds the second half of the unknown-parameter message. One non-empty name is enough to list
// the names; if all are empty, the index range is given instead, such as "0 to 2" for three
// parameters.
std::string parameterList(PluginInstance& plugin) {
    if (plugin.numParams() == 0) {
        return "the module has no parameters";
    }
    bool named = false;
    for (int index = 0; index < plugin.numParams(); ++index) {
        named = named || !plugin.parameterName(index).empty();
    }
    if (!named) {
        return "the module's parameters have no names; give their index, 0 to " +
               std::to_string(plugin.numParams() - 1);
    }
    std::string list = "the module has ";
    for (int index = 0; index < plugin.numParams(); ++index) {
        list += (index == 0 ? "\"" : ", \"") + plugin.parameterName(index) + "\"";
    }
    return list;
}

// Runs before the channel counts are used to size buffers. Zero inputs are accepted, as
// instruments often have none; negative output counts are already caught by the first test.
void checkHostable(PluginInstance& plugin, const std::string& path) {
    if (plugin.numOutputs() < 1) {
        throw RenderError("module " + path + " has no audio outputs to render");
    }
    if (plugin.numInputs() < 0 || plugin.numOutputs() > 64 || plugin.numInputs() > 64) {
        throw RenderError("module " + path + " declares an impossible number of channels");
    }
}

// The program comes first because selecting one in VST 2 normally replaces the parameter values,
// which would undo settings made earlier. If two settings name the same parameter, the later one
// wins.
void applyProgramAndParameters(PluginInstance& plugin, const RenderSettings& settings) {
    if (settings.program) {
        const int program = *settings.program;
        if (program < 0 || program >= plugin.numPrograms()) {
            throw RenderError("program " + std::to_string(program) + " is out of range: the module has " +
                              std::to_string(plugin.numPrograms()) + " programs, 0 to " +
                              std::to_string(std::max(plugin.numPrograms() - 1, 0)));
        }
        plugin.setProgram(program);
    }
    for (const ParameterSetting& setting : settings.parameters) {
        const int index = findParameter(plugin, setting.name);
        if (index < 0) {
            if (settings.skipUnknownParameters) {
                continue;
            }
            throw RenderError("unknown parameter \"" + setting.name + "\": " + parameterList(plugin));
        }
        plugin.setParameter(index, setting.value);
    }
}

// Without an explicit length, the render runs to the later of the input's end and the last event,
// plus the tail. With 44100 input frames, a last event at frame 50000 and 4 s of tail at 44100 Hz,
// that is 50001 + 176400 = 226401 frames.
std::int64_t renderLength(const RenderSettings& settings, double sampleRate) {
    if (settings.lengthSeconds) {
        return std::llround(*settings.lengthSeconds * sampleRate);
    }
    std::int64_t end = settings.input ? settings.input->frames() : 0;
    if (!settings.events.empty()) {
        // back() is the latest event only because the list is sorted. The extra frame keeps that
        // event inside the render even with no tail, since the loop delivers only frames below the
        // total.
        end = std::max(end, settings.events.back().frame + 1);
    }
    return end + std::llround(settings.tailSeconds * sampleRate);
}

// Everything the output is sent to while it streams past.
class OutputSinks : public BlockSink {
public:
    // Keeps a reference to the writer, which must outlive this object. The waveforms need the
    // total length up front to map each sample to its picture column.
    OutputSinks(AudioFileWriter& writer, std::int64_t totalFrames)
        : writer_(writer), leftWave_(plotColumns(), totalFrames), rightWave_(plotColumns(), totalFrames) {}

    void consume(const float* left, const float* right, int frames) override {
        writer_.write(left, right, frames);
        leftLevel_.add(left, frames);
        rightLevel_.add(right, frames);
        leftWave_.add(left, frames);
        rightWave_.add(right, frames);
    }

    const Waveform& leftWave() const { return leftWave_; }
    const Waveform& rightWave() const { return rightWave_; }
    ChannelLevel left() const { return {leftLevel_.peak(), leftLevel_.rms()}; }
    ChannelLevel right() const { return {rightLevel_.peak(), rightLevel_.rms()}; }

private:
    AudioFileWriter& writer_;
    LevelMeter leftLevel_;
    LevelMeter rightLevel_;
    Waveform leftWave_;
    Waveform rightWave_;
};

// The lanes hold pointers into inputWaves and sinks, so the caller owns both and must keep them
// alive and unchanged until the plot is drawn. inputWaves is expected to arrive empty.
PlotData describePlot(const RenderSettings& settings, const RenderReport& report, const OutputSinks& sinks,
                      std::vector<Waveform>& inputWaves) {
    PlotData data;
    data.title = report.effectName + ": " + (report.inputLabel.empty() ? "no input" : report.inputLabel) +
                 (report.midiLabel.empty() ? "" : " with " + report.midiLabel) + " -> " + report.outputPath;
    data.sampleRate = report.sampleRate;
    data.totalFrames = report.frames;
    if (settings.input) {
        for (int channel = 0; channel < settings.input->channelCount(); ++channel) {
            Waveform wave(plotColumns(), report.frames);
            const auto& samples = settings.input->channels[static_cast<std::size_t>(channel)];
            // Input beyond the rendered length is left out; otherwise Waveform would fold all of
            // it into the last column.
            const auto frames =
                std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), report.frames);
            wave.add(samples.data(), static_cast<int>(frames));
            inputWaves.push_back(std::move(wave));
        }
        // Lanes are added in a second pass because push_back above may reallocate inputWaves,
        // which would leave pointers taken earlier dangling.
        for (std::size_t channel = 0; channel < inputWaves.size(); ++channel) {
            const char* name = inputWaves.size() == 1 ? "input" : (channel == 0 ? "input L" : "input R");
            data.lanes.push_back({name, &inputWaves[channel], false});
        }
    }
    data.lanes.push_back({"output L", &sinks.leftWave(), true});
    data.lanes.push_back({"output R", &sinks.rightWave(), true});
    data.marks = markEvents(settings.events, isVornelioInstrument(report.effectName));
    // Drops marks at or past the end, the same limit the block loop applies when delivering
    // events.
    std::erase_if(data.marks, [&](const EventMark& mark) { return mark.frame >= report.frames; });
    return data;
}

// Full scale is 1.0, so 0.5 gives "-6.0 dBFS". Zero is handled apart because its logarithm is
// minus infinity.
std::string decibels(double level) {
    if (level <= 0.0) {
        return "-inf dBFS";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

std::string fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Returns the part after the last slash, so "/a/b.so" gives "b.so"; a path without a slash comes
// back whole.
std::string fileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

RenderReport runRender(const RenderSettings& settings, const std::atomic<bool>& stop) {
    const double sampleRate = settings.input ? settings.input->sampleRate : settings.sampleRate;

    // The module is declared before the instance, so on every exit the instance is destroyed first
    // and its code is still loaded at that moment.
    VstModule module(settings.pluginPath);
    PluginInstance plugin(module.createInstance());
    checkHostable(plugin, settings.pluginPath);

    RenderReport report;
    report.pluginPath = settings.pluginPath;
    report.effectName = plugin.effectName();
    // The fallback to the file name gives the summary and the plot title something to show;
    // describePlot also picks the event labelling by this name.
    if (report.effectName.empty()) {
        report.effectName = fileName(settings.pluginPath);
    }
    report.program = settings.program;
    report.inputLabel = settings.inputLabel;
    report.inputChannels = settings.input ? settings.input->channelCount() : 0;
    report.inputFrames = settings.input ? settings.input->frames() : 0;
    report.midiLabel = settings.midiLabel;
    report.skippedEvents = settings.skippedEvents;
    report.blockSize = settings.blockSize;
    report.sampleRate = sampleRate;
    report.frames = renderLength(settings, sampleRate);
    report.outputPath = settings.outputPath;
    report.formatDescription = settings.outputFormat.description;
    report.plotPath = settings.plotPath;

    // VST 2 expects the sample rate and block size to be set while the plug-in is suspended, hence
    // before resume(). The block size is also the largest frame count the loop will pass.
    plugin.setSampleRate(static_cast<float>(sampleRate));
    plugin.setBlockSize(settings.blockSize);
    for (int channel = 0; channel < report.inputChannels; ++channel) {
        plugin.connectInput(channel, true);
    }
    applyProgramAndParameters(plugin, settings);

    // Opened only after the module and its parameters have been accepted, so a wrong parameter
    // name fails before any output is begun.
    PendingFile audioFile(settings.outputPath);
    std::optional<PendingFile> plotFile;
    if (!settings.plotPath.empty()) {
        plotFile.emplace(settings.plotPath);
    }
    AudioFileWriter writer(audioFile, settings.outputFormat, sampleRate);
    OutputSinks sinks(writer, report.frames);

    RenderRequest request;
    // Points into settings, which must stay alive for the whole loop; the events are copied.
    request.input = settings.input ? &*settings.input : nullptr;
    request.events = settings.events;
    request.totalFrames = report.frames;
    request.blockSize = settings.blockSize;

    plugin.resume();
    ProgressBar progress(report.frames, sampleRate);
    const auto started = std::chrono::steady_clock::now();
    const RenderCounts counts = renderBlocks(
        plugin, request, sinks, [&](std::int64_t done) { progress.update(done); }, stop);
    // Covers the whole loop, so writing the file and metering count towards the time as well as
    // the plug-in's own work.
    report.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    progress.finish();
    plugin.suspend();

    report.blocks = counts.blocks;
    report.eventsDelivered = counts.eventsDelivered;
    // The events are sorted, so those not delivered are exactly the ones at or past the end: 10
    // events with 7 delivered leave 3.
    report.eventsAfterEnd = static_cast<std::int64_t>(settings.events.size()) - counts.eventsDelivered;
    report.left = sinks.left();
    report.right = sinks.right();

    // The writer is closed before its file is committed. The plot is drawn before either commit,
    // so a drawing error leaves the audio uncommitted too.
    writer.close();
    if (plotFile) {
        std::vector<Waveform> inputWaves;
        writePlot(*plotFile, describePlot(settings, report, sinks, inputWaves));
    }
    audioFile.commit();
    if (plotFile) {
        plotFile->commit();
    }
    return report;
}

void printSummary(std::ostream& out, const RenderReport& report) {
    const double seconds = static_cast<double>(report.frames) / report.sampleRate;
    out << "output   " << report.outputPath << ": " << fixed(seconds, 2) << " s, " << report.frames
        << " frames at " << report.sampleRate << " Hz, stereo, " << report.formatDescription << "\n";
    out << "module   " << report.effectName << " (" << report.pluginPath << ")";
    if (report.program) {
        out << ", program " << *report.program;
    }
    out << "\n";
    if (report.inputLabel.empty()) {
        out << "input    none (silence)\n";
    } else {
        // Dividing by the render's rate gives the input's true duration, because a render with an
        // input always runs at that input's rate.
        out << "input    " << report.inputLabel << ": " << (report.inputChannels == 1 ? "mono" : "stereo")
            << ", " << fixed(static_cast<double>(report.inputFrames) / report.sampleRate, 2) << " s\n";
    }
    out << "events   " << report.eventsDelivered << " delivered";
    if (!report.midiLabel.empty()) {
        out << " from " << report.midiLabel;
    }
    if (report.eventsAfterEnd > 0) {
        out << ", " << report.eventsAfterEnd << " after the end";
    }
    if (report.skippedEvents > 0) {
        out << ", " << report.skippedEvents << " skipped (system messages)";
    }
    out << "\n";
    out << "blocks   " << report.blocks << " of " << report.blockSize << " frames\n";
    // "left " carries a trailing blank so that both rows line up.
    for (const auto& [name, level] : {std::pair{"left ", report.left}, std::pair{"right", report.right}}) {
        out << name << "    peak " << fixed(level.peak, 4) << " (" << decibels(level.peak) << "), rms "
            << fixed(level.rms, 4) << " (" << decibels(level.rms) << ")\n";
    }
    out << "speed    ";
    // Ten seconds of audio rendered in 0.5 s prints "20.0 x real time". The test avoids dividing
    // by zero when the clock shows no elapsed time.
    if (report.renderSeconds > 0.0) {
        out << fixed(seconds / report.renderSeconds, 1) << " x real time";
    } else {
        out << "too fast to measure";
    }
    out << " (" << fixed(report.renderSeconds, 3) << " s)\n";
    if (!report.plotPath.empty()) {
        out << "plot     " << report.plotPath << "\n";
    }
}

// Skips checkHostable and never resumes the instance, so a module that runRender would reject for
// its channel counts can still be listed. Parameter values are those the fresh instance starts
// with.
void printModuleInfo(std::ostream& out, const std::string& pluginPath) {
    VstModule module(pluginPath);
    PluginInstance plugin(module.createInstance());
    out << "module      " << pluginPath << "\n";
    out << "name        " << plugin.effectName() << "\n";
    const auto count = [](int n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    out << "kind        " << (plugin.isSynth() ? "instrument" : "effect") << ", "
        << count(plugin.numInputs(), "input") << ", " << count(plugin.numOutputs(), "output") << "\n";
    out << "parameters  " << plugin.numParams() << "\n";
    for (int index = 0; index < plugin.numParams(); ++index) {
        out << "  " << index << "  " << plugin.parameterName(index) << " = " << plugin.parameterDisplay(index)
            << "\n";
    }
    out << "programs    " << plugin.numPrograms() << "\n";
    for (int index = 0; index < plugin.numPrograms(); ++index) {
        out << "  " << index << "  " << plugin.programName(index) << "\n";
    }
}

}  // namespace render
