/*
 * Turns a RenderSettings into a finished render and the RenderReport that describes it. The order
 * is fixed by what each step needs: output names are checked first, the input gives the sample
 * rate, the rate places the MIDI events on frames, and the loaded chain then settles the channels
 * and the length. renderBlocks drives the plug-ins and pushes each block into OutputSinks, which
 * writes it and gathers levels and waveforms. The report is filled along the way and read by later
 * steps, such as renderLength and describePlot. Files are committed last, so a RenderError thrown
 * earlier leaves them uncommitted.
 */
#include "RenderSession.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "EventLabels.h"
#include "FileChecks.h"
#include "HostCallback.h"
#include "MidiPerformance.h"
#include "PendingFile.h"
#include "Plot.h"
#include "PluginLoader.h"
#include "Progress.h"
#include "RenderError.h"
#include "RenderLoop.h"
#include "Waveform.h"

namespace render {

namespace {

// Longer renders are taken for a mistake, e.g. a MIDI file whose End of Track lies days away.
constexpr double kLongestRenderHours = 48.0;

// Lower-cases the text, then cuts blanks at the front and the back: " Cut Off " becomes "cut off",
// with the inner blank kept. The cast to unsigned char matters because tolower and isspace are
// undefined for negative char values.
std::string normalised(const std::string& text) {
    std::string result;
    for (unsigned char c : text) {
        result += static_cast<char>(std::tolower(c));
    }
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    result.erase(result.begin(), std::find_if(result.begin(), result.end(), notSpace));
    // base() turns the reverse iterator into the position just after the last non-blank, so that
    // character stays. Text of blanks alone is already empty here, and the erase does nothing.
    result.erase(std::find_if(result.rbegin(), result.rend(), notSpace).base(), result.end());
    return result;
}

// A parameter named as the plug-in names it (case and surrounding blanks aside), or by its index.
// Returns -1 when there is no such parameter.
int findParameter(const Plugin& plugin, const std::string& name) {
    // Names are tried before indices, so a parameter that is called "3" wins over the one at index
    // 3. Where two names match, the lower index is returned.
    const std::string wanted = normalised(name);
    for (int index = 0; index < plugin.numParams(); ++index) {
        if (normalised(plugin.parameterName(index)) == wanted) {
            return index;
        }
    }
    // At most nine digits are accepted, so the value stays below 1,000,000,000 and fits a long of
    // 32 bits. The test for empty text is needed because all_of is true of an empty range and
    // strtol would then give 0, a valid index.
    if (!wanted.empty() && wanted.size() < 10 &&
        std::all_of(wanted.begin(), wanted.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const long index = std::strtol(wanted.c_str(), nullptr, 10);
        if (index < plugin.numParams()) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// Builds the end of the "unknown parameter" message. It lists the names if at least one parameter
// has one, and otherwise gives the range of indices, e.g. "0 to 7" for eight parameters.
std::string parameterList(const Plugin& plugin) {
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

// Must run before the plug-in is set up and before its channel counts size buffers. Exactly 64
// channels pass, 65 do not, and zero inputs are fine, as for an instrument. A negative output
// count is caught by the first test, so the second looks only for negative inputs.
void checkHostable(const Plugin& plugin, const std::string& path) {
    if (plugin.numOutputs() < 1) {
        throw RenderError("module " + path + " has no audio outputs to render");
    }
    if (plugin.numInputs() < 0 || plugin.numOutputs() > 64 || plugin.numInputs() > 64) {
        throw RenderError("module " + path + " declares an impossible number of channels");
    }
}

// Applies the program before the parameters, since a change of program may replace parameter
// values; this way the values asked for one by one stay on top. It expects a plug-in that has been
// through setup.
void applyProgramAndParameters(Plugin& plugin, const PluginSettings& settings, bool skipUnknown) {
    if (settings.program) {
        const int program = *settings.program;
        if (plugin.numPrograms() == 0) {
            throw RenderError("program " + std::to_string(program) + ": " + plugin.name() + " (" +
                              formatName(plugin.format()) +
                              ") has no programs; set its parameters with --param");
        }
        // Programs count from 0: with 3 programs, 2 is the last one accepted and 3 is refused.
        if (program < 0 || program >= plugin.numPrograms()) {
            throw RenderError("program " + std::to_string(program) + " is out of range: the module has " +
                              std::to_string(plugin.numPrograms()) + " programs, 0 to " +
                              std::to_string(std::max(plugin.numPrograms() - 1, 0)));
        }
        plugin.setProgram(program);
    }
    // Settings are applied in the order given, so when a parameter is named twice the later value
    // is the last one sent.
    for (const ParameterSetting& setting : settings.parameters) {
        const int index = findParameter(plugin, setting.name);
        if (index < 0) {
            if (skipUnknown) {
                // The setting is dropped without a warning, and the ones after it are still
                // applied.
                continue;
            }
            throw RenderError("unknown parameter \"" + setting.name + "\": " + parameterList(plugin));
        }
        plugin.setParameter(index, setting.value);
    }
}

// Compares the last four characters without regard to case, so "Wave.PNG" passes. Shorter paths
// are compared whole, because size() - 4 would wrap around and make substr throw.
bool endsWithPng(const std::string& path) {
    std::string ending = path.size() >= 4 ? path.substr(path.size() - 4) : path;
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == ".png";
}

// Gives what follows the last slash, "verb.so" for "/opt/verb.so", or the whole path when it has
// no slash.
std::string fileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A plug-in of the chain; its module stays loaded for as long as the instance lives.
struct LoadedPlugin {
    std::unique_ptr<Plugin> instance;
    // What reports and messages call the plug-in: its own name, or its module's file name if that
    // is empty.
    std::string name;
};

// The last plug-in's outputs that the file holds, counted from 0.
std::vector<int> chooseOutputs(const std::string& text, int available, const std::string& plugin) {
    // With no choice made, the file gets two channels: the first two outputs, or the single output
    // twice when there is only one.
    if (text.empty()) {
        return available >= 2 ? std::vector<int>{0, 1} : std::vector<int>{0, 0};
    }
    std::vector<int> outputs;
    if (text == "all") {
        for (int output = 0; output < available; ++output) {
            outputs.push_back(output);
        }
        return outputs;
    }
    // The bound is <= so that a comma at the end is noticed. "1,2" gives "1" from 0 and "2" from
    // 2, then start is 4 and the loop ends; "1," comes back with start equal to the size, finds an
    // empty number and is refused.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string number = text.substr(start, comma - start);
        char* end = nullptr;
        const long output = std::strtol(number.c_str(), &end, 10);
        // *end catches trailing characters as in "2x". A number too large for long comes back from
        // strtol as the largest long, which the range test refuses.
        if (number.empty() || *end != '\0' || output < 1 || output > available) {
            throw RenderError("--outputs " + text + ": " + plugin + " has " + std::to_string(available) +
                              " outputs, 1 to " + std::to_string(available) + "; give them as 1,2 or all");
        }
        // The user counts outputs from 1, the code from 0. The order given is kept and repeats are
        // allowed, so "2,1" swaps the channels.
        outputs.push_back(static_cast<int>(output - 1));
        start = comma + 1;
    }
    return outputs;
}

// Only the pairs {0, 1} and {0, 0} are called left and right. Others are named by output, counted
// from 1: {2, 3} gives "out 3" and "out 4". describePlot compares against "left" and "right", so
// the spellings must agree.
std::string channelName(const std::vector<int>& outputs, std::size_t channel) {
    const bool stereo = outputs.size() == 2 && outputs[0] == 0 && (outputs[1] == 1 || outputs[1] == 0);
    if (stereo) {
        return channel == 0 ? "left" : "right";
    }
    return "out " + std::to_string(outputs[channel] + 1);
}

// Everything the input and the output are sent to while they stream past: the file, the levels, and
// the waveforms of the picture. Integer formats clip what lies beyond full scale; the levels are those
// of the samples written, the waveforms those rendered, so that the picture shows what was clipped.
class OutputSinks : public BlockSink {
public:
    // `plot`: gather the waveforms of a picture.
    OutputSinks(AudioFileWriter& writer, bool clips, int channels, int inputChannels,
                std::int64_t totalFrames, int blockSize, bool plot)
        : writer_(writer), clips_(clips) {
        // The per-channel vectors are sized here and indexed without a check in consume, so
        // `channels` must equal the channel count that consume is later given.
        levels_.resize(static_cast<std::size_t>(channels));
        clipped_.assign(static_cast<std::size_t>(channels), 0);
        renderedPeaks_.assign(static_cast<std::size_t>(channels), 0.0f);
        written_.resize(static_cast<std::size_t>(channels));
        // The scratch buffers hold one block per channel, so consume must not be given more than
        // `blockSize` frames. Formats that do not clip need no copy.
        if (clips) {
            scratch_.assign(static_cast<std::size_t>(channels),
                            std::vector<float>(static_cast<std::size_t>(blockSize)));
        }
        // Without a picture the loops add nothing, and the empty vectors are what tells consume
        // and consumeInput to skip the waveforms.
        for (int c = 0; plot && c < channels; ++c) {
            waves_.emplace_back(plotColumns(), totalFrames);
        }
        for (int c = 0; plot && c < inputChannels; ++c) {
            inputWaves_.emplace_back(plotColumns(), totalFrames);
        }
    }

    void consumeInput(const float* const* channels, int channelCount, int frames) override {
        for (std::size_t c = 0; c < inputWaves_.size() && c < static_cast<std::size_t>(channelCount); ++c) {
            inputWaves_[c].add(channels[c], frames);
        }
    }

    // The order inside the loop decides what each number means: the waveform takes the samples as
    // rendered, then they are clipped, and only then does the level meter see them.
    void consume(const float* const* channels, int channelCount, int frames) override {
        for (int c = 0; c < channelCount; ++c) {
            const auto index = static_cast<std::size_t>(c);
            const float* samples = channels[c];
            if (!waves_.empty()) {
                waves_[index].add(samples, frames);
            }
            if (clips_) {
                // Clipping goes into a copy, since the plug-in's buffer may be handed over for two
                // channels at once (outputs {0, 0}). Clipped in place, the second channel would
                // find nothing left to count.
                float* clippedSamples = scratch_[index].data();
                std::int64_t count = 0;
                float peak = renderedPeaks_[index];
                for (int i = 0; i < frames; ++i) {
                    const float x = samples[i];
                    // Full scale itself is not clipping: 1.0 is not counted, while 1.25 is
                    // counted, written as 1.0 and remembered as a peak of 1.25.
                    count += (x > 1.0f || x < -1.0f) ? 1 : 0;
                    peak = std::max(peak, std::fabs(x));
                    clippedSamples[i] = std::clamp(x, -1.0f, 1.0f);
                }
                clipped_[index] += count;
                renderedPeaks_[index] = peak;
                samples = clippedSamples;
            }
            written_[index] = samples;
            levels_[index].add(samples, frames);
        }
        // The writer takes all channels together, so it is called after the loop. The pointers in
        // written_ are good only for this call, because the next block reuses the same buffers.
        writer_.write(written_.data(), frames);
    }

    const std::vector<Waveform>& waves() const { return waves_; }
    const std::vector<Waveform>& inputWaves() const { return inputWaves_; }
    // Leaves the name empty; runRender puts back the one it chose earlier.
    ChannelReport channel(std::size_t c) const {
        // Without clipping, what was written is what was rendered.
        const float rendered = clips_ ? renderedPeaks_[c] : levels_[c].peak();
        return {{}, levels_[c].peak(), levels_[c].rms(), clipped_[c], rendered};
    }

private:
    // Held by reference, so the writer must outlive the sinks.
    AudioFileWriter& writer_;
    bool clips_;
    std::vector<LevelMeter> levels_;
    // The clipped copy of the current block; empty when the format does not clip.
    std::vector<std::vector<float>> scratch_;
    std::vector<std::int64_t> clipped_;
    // Peaks before clipping, kept up to date only when the format clips.
    std::vector<float> renderedPeaks_;
    std::vector<const float*> written_;
    std::vector<Waveform> waves_;  // empty without a picture
    std::vector<Waveform> inputWaves_;
};

// Builds the picture's title, lanes and marks from the finished report. The lanes point at
// waveforms inside `sinks`, so `sinks` must live until the picture is written. `identity` is that
// of the first plug-in, the one that receives the MIDI.
PlotData describePlot(const RenderReport& report, const OutputSinks& sinks,
                      const std::vector<TimedEvent>& events, const KnownInstrument* instrument,
                      const std::string& identity) {
    PlotData data;
    const std::string& effect = report.plugins.front().name;
    // For example "Verb: drums.wav with beat.mid -> out.wav"; the part about MIDI is left out when
    // there is no label for it.
    data.title = effect + ": " + (report.inputLabel.empty() ? "no input" : report.inputLabel) +
                 (report.midiLabel.empty() ? "" : " with " + report.midiLabel) + " -> " + report.outputPath;
    data.sampleRate = report.sampleRate;
    data.totalFrames = report.frames;
    const std::vector<Waveform>& inputs = sinks.inputWaves();
    for (std::size_t channel = 0; channel < inputs.size(); ++channel) {
        const char* name = inputs.size() == 1 ? "input" : (channel == 0 ? "input L" : "input R");
        data.lanes.push_back({name, &inputs[channel], false});
    }
    for (std::size_t channel = 0; channel < sinks.waves().size(); ++channel) {
        const std::string name = report.channels[channel].name;
        data.lanes.push_back({name == "left"    ? "output L"
                              : name == "right" ? "output R"
                                                : name,
                              &sinks.waves()[channel], true});
    }
    // The instrument is passed on only if it recognises the plug-in in use; otherwise markEvents
    // gets null.
    data.marks =
        markEvents(events, instrument != nullptr && instrument->recognises(identity) ? instrument : nullptr);
    // Frames count from 0, so a mark at report.frames is already past the end; its event was not
    // delivered either.
    std::erase_if(data.marks, [&](const EventMark& mark) { return mark.frame >= report.frames; });
    return data;
}

// The end of what the input and the performance hold: the input's last frame, one frame past the last
// event (so that an event on the last frame is still delivered), or the End of Track.
std::int64_t performanceEnd(std::int64_t inputFrames, const std::vector<TimedEvent>& events,
                            std::int64_t endOfTrack) {
    // With 1000 input frames and the last event on frame 1000, the end is 1001. The events must be
    // sorted by frame, because only the last one is looked at.
    std::int64_t end = std::max(inputFrames, endOfTrack);
    if (!events.empty()) {
        end = std::max(end, events.back().frame + 1);
    }
    return end;
}

using Warn = std::function<void(const std::string&)>;

// Nothing that the render reads may be written over, whatever its spelling; then the outputs' names.
OutputFormat checkOutputFiles(const RenderSettings& settings) {
    // Standard streams are not files on disk and are left out of both lists.
    std::vector<NamedFile> inputs;
    if (!settings.inputPath.empty() && settings.inputPath != kStandardStream) {
        inputs.push_back({"input", settings.inputPath, "the input file"});
    }
    if (!settings.midiPath.empty()) {
        inputs.push_back({"--midi", settings.midiPath, "the MIDI file"});
    }
    for (const PluginSettings& plugin : settings.chain) {
        inputs.push_back({"--plugin", plugin.path, "the module " + plugin.path});
    }
    std::vector<NamedFile> outputs;
    if (settings.outputPath != kStandardStream) {
        outputs.push_back({settings.outputOption, settings.outputPath, "the output file"});
    }
    if (!settings.plotPath.empty()) {
        outputs.push_back({settings.plotOption, settings.plotPath, "the picture"});
    }
    checkOutputs(inputs, outputs);
    if (!settings.plotPath.empty() && !endsWithPng(settings.plotPath)) {
        throw UsageError(settings.plotOption + " " + settings.plotPath +
                         ": the picture is a PNG file; give it a name that ends in .png");
    }
    return chooseOutputFormat(settings.outputPath, settings.sampleFormat);
}

// The events on the render's timeline and what the plug-ins are told of tempo and meter.
struct Performance {
    std::vector<TimedEvent> events;
    std::int64_t endOfTrack = 0;
    int skipped = 0;
    HostTimeline timeline;
};

// Starts from the settings' own events, tempo and meter, and returns those as they are when there
// is no MIDI file. Otherwise the file's events replace them. `sampleRate` must already be the
// render's final rate, since events are placed on frames with it.
Performance readPerformance(const RenderSettings& settings, int sampleRate, const Warn& warning) {
    // Microseconds per quarter note, as MIDI files state tempo: 120 beats per minute give 500,000,
    // and 90 give 666,667 after rounding. Without a setting it is 120.
    const std::uint32_t tempo =
        settings.tempo ? static_cast<std::uint32_t>(std::lround(60.0e6 / *settings.tempo)) : 500'000u;
    Performance performance;
    performance.timeline.sampleRate = sampleRate;
    performance.timeline.blockSize = settings.blockSize;
    performance.timeline.tempo = midifile::TempoMap(960, {}, tempo);
    performance.timeline.bars =
        midifile::BarMap(960, {}, settings.timeSignature.value_or(midifile::TimeSignature{}));
    performance.events = settings.events;
    if (settings.midiPath.empty()) {
        return performance;
    }
    MidiPerformance file = readMidiFile(settings.midiPath, static_cast<std::uint32_t>(sampleRate), tempo);
    // A tempo or meter given both in the settings and in the file is refused, so neither silently
    // overrides the other.
    if (settings.tempo && file.hasTempo) {
        throw RenderError("--tempo: the MIDI file " + settings.midiPath + " sets its own tempo");
    }
    if (settings.timeSignature && file.hasTimeSignature) {
        throw RenderError("--time-signature: the MIDI file " + settings.midiPath + " sets its own meter");
    }
    for (const std::string& text : file.warnings) {
        warning(text);
    }
    performance.events = std::move(file.events);
    performance.endOfTrack = file.endFrame;
    performance.skipped = file.skipped;
    performance.timeline.tempo = file.tempoMap;
    // A meter from the settings was stored above and is kept. The tempo needs no such test,
    // because readMidiFile was already given it.
    if (!settings.timeSignature) {
        performance.timeline.bars = file.bars;
    }
    return performance;
}

// The chain, set up in the order a host uses: rate and block size, the inputs that carry audio, the
// program and the parameters.
std::vector<LoadedPlugin> loadChain(const RenderSettings& settings, int sampleRate, int inputChannels,
                                    RenderReport& report) {
    std::vector<LoadedPlugin> chain;
    // Channels that the next plug-in receives: the input's for the first one, then the outputs of
    // the one before. A mono input into a plug-in with two outputs sets up the second plug-in for
    // two channels.
    int channelsSent = inputChannels;
    for (const PluginSettings& pluginSettings : settings.chain) {
        LoadedPlugin loaded;
        loaded.instance = loadPlugin(pluginSettings.path, pluginSettings.id);
        Plugin& plugin = *loaded.instance;
        checkHostable(plugin, pluginSettings.path);
        loaded.name = plugin.name();
        if (loaded.name.empty()) {
            loaded.name = fileName(pluginSettings.path);
        }
        plugin.setup(sampleRate, settings.blockSize, channelsSent);
        applyProgramAndParameters(plugin, pluginSettings, settings.skipUnknownParameters);
        // Entries go in chain order, so the report's first plug-in is the one that receives the
        // MIDI; describePlot relies on that.
        report.plugins.push_back({pluginSettings.path, formatName(plugin.format()), plugin.id(), loaded.name,
                                  plugin.vendor(), pluginSettings.program});
        channelsSent = plugin.numOutputs();
        chain.push_back(std::move(loaded));
    }
    return chain;
}

// An explicit length wins over everything else and may cut the performance short. Otherwise the
// render lasts to the end of the performance plus a tail, or plus whole laps, which take the place
// of the tail. At 44,100 Hz, an end at 44,100 and a tail of 2 seconds give 132,300 frames.
std::int64_t renderLength(const RenderSettings& settings, const RenderReport& report,
                          const Performance& performance, const Plugin& firstPlugin) {
    const int rate = report.sampleRate;
    if (settings.lengthSeconds) {
        return std::llround(*settings.lengthSeconds * rate);
    }
    const std::int64_t end = performanceEnd(report.inputFrames, performance.events, performance.endOfTrack);
    std::int64_t frames = end + std::llround(settings.tailSeconds * rate);
    if (settings.laps) {
        const KnownInstrument* instrument = settings.instrument;
        if (instrument == nullptr || !instrument->recognises(firstPlugin.identity())) {
            // The tool cannot ask a plug-in how long its loop is; it knows the length rules of one.
            throw RenderError(
                "--laps follows the loop of " +
                (instrument != nullptr ? instrument->name() : std::string("an instrument the tool knows")) +
                " (in any format), and " + firstPlugin.name() + " (" + formatName(firstPlugin.format()) +
                ", " + firstPlugin.identity() +
                ") is another plug-in, whose loop the tool cannot know; give --tail or --length");
        }
        // Split blocks give the plug-in audio before every event after the first frame; whole blocks
        // before every event from the second block on.
        const std::int64_t audioFrom = settings.splitAtEvents ? 1 : settings.blockSize;
        frames = end + *settings.laps * instrument->lapFrames({performance.events, firstPlugin, rate,
                                                               report.inputChannels, audioFrom});
    }
    // Compared as double because the limit is far beyond 32 bits: 48 hours at 48,000 Hz are
    // 8,294,400,000 frames. Exactly 48 hours still pass.
    if (static_cast<double>(frames) > kLongestRenderHours * 3600.0 * rate) {
        throw RenderError("the render would last " + std::to_string(frames / rate / 3600) +
                          " hours; give --length to make it shorter");
    }
    return frames;
}

}  // namespace

// Needs at least one plug-in in the chain, as the first and last are used without a check. Throws
// RenderError when the settings cannot be rendered or `stop` turns true.
RenderReport runRender(const RenderSettings& settings, const std::atomic<bool>& stop,
                       const WarningCallback& warn) {
    RenderReport report;
    const Warn warning = [&](const std::string& text) {
        report.warnings.push_back(text);
        if (warn) {
            warn(text);
        }
    };
    // Done before anything is opened or loaded, so a bad output name fails at once.
    const OutputFormat format = checkOutputFiles(settings);

    std::unique_ptr<AudioSource> source;
    FileSource* inputFile = nullptr;
    std::size_t inputWarnings = 0;
    if (!settings.inputPath.empty()) {
        auto file = std::make_unique<FileSource>(settings.inputPath);
        for (const std::string& text : file->warnings()) {
            warning(text);
        }
        // Remembers how many warnings have been passed on, so that after the render only those
        // added while reading are reported.
        inputWarnings = file->warnings().size();
        // A plain pointer to what `source` owns after the move below; it stays null for a clip or
        // no input.
        inputFile = file.get();
        source = std::move(file);
    } else if (settings.inputClip) {
        source = std::make_unique<ClipSource>(*settings.inputClip);
    }
    // The input dictates the sample rate; the setting counts only when there is no input.
    report.sampleRate = source ? source->sampleRate() : settings.sampleRate;
    report.inputLabel = settings.inputLabel;
    report.inputChannels = source ? source->channelCount() : 0;
    report.inputFrames = source ? source->frames() : 0;

    const Performance performance = readPerformance(settings, report.sampleRate, warning);
    report.midiLabel = settings.midiLabel;
    report.skippedEvents = performance.skipped;
    // Plug-ins may ask for the rate, the block size and the time as soon as their modules make them.
    setHostTimeline(performance.timeline);

    const std::vector<LoadedPlugin> chain =
        loadChain(settings, report.sampleRate, report.inputChannels, report);
    std::vector<Plugin*> instances;
    for (const LoadedPlugin& plugin : chain) {
        instances.push_back(plugin.instance.get());
    }
    report.pluginOutputs = instances.back()->numOutputs();
    report.writtenOutputs = chooseOutputs(settings.outputs, report.pluginOutputs, chain.back().name);
    for (std::size_t channel = 0; channel < report.writtenOutputs.size(); ++channel) {
        report.channels.push_back({channelName(report.writtenOutputs, channel)});
    }
    report.blockSize = settings.blockSize;
    report.splitAtEvents = settings.splitAtEvents;
    // Comes after loadChain because the length of a lap is worked out from the first plug-in, with
    // its program and parameters already set.
    report.frames = renderLength(settings, report, performance, *chain.front().instance);
    if (!performance.events.empty() && !chain.front().instance->takesMidi()) {
        warning(chain.front().name + " takes no MIDI: the " + std::to_string(performance.events.size()) +
                " events of the performance reach no plug-in");
    }
    report.outputPath = settings.outputPath;
    report.formatDescription = format.description;
    report.plotPath = settings.plotPath;

    // The files appear only when everything has succeeded; a stream to standard output goes as it is made.
    std::optional<PendingFile> audioFile;
    std::optional<PendingFile> plotFile;
    if (settings.outputPath != kStandardStream) {
        audioFile.emplace(settings.outputPath);
    }
    if (!settings.plotPath.empty()) {
        plotFile.emplace(settings.plotPath);
    }
    const int channels = static_cast<int>(report.writtenOutputs.size());
    // A stream is told its length in advance, since what has been sent cannot be gone back to; the
    // variant for a file is not given it.
    AudioFileWriter writer = audioFile ? AudioFileWriter(*audioFile, format, report.sampleRate, channels)
                                       : AudioFileWriter(format, report.sampleRate, channels, report.frames);
    OutputSinks sinks(writer, format.clips, channels, report.inputChannels, report.frames, settings.blockSize,
                      plotFile.has_value());

    RenderRequest request;
    // The request only borrows the source and the events, so both must outlive renderBlocks.
    request.input = source.get();
    request.events = &performance.events;
    request.totalFrames = report.frames;
    request.blockSize = settings.blockSize;
    request.splitAtEvents = settings.splitAtEvents;
    request.outputs = report.writtenOutputs;

    // Started only now, after setup, programs and parameters, because renderBlocks expects
    // instances that are switched on.
    for (Plugin* plugin : instances) {
        plugin->start();
    }
    ProgressBar progress(report.frames, report.sampleRate, settings.progress);
    const auto started = std::chrono::steady_clock::now();
    const RenderCounts counts = renderBlocks(
        instances, request, sinks, [&](std::int64_t done) { progress.update(done); }, stop);
    // Covers the block loop alone, not the loading of modules or the drawing of the picture.
    report.renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The bar is removed before the warnings below are passed on.
    progress.finish();
    for (Plugin* plugin : instances) {
        plugin->stop();
    }
    if (inputFile != nullptr) {
        // A file that ended early while it was read says so only now.
        for (std::size_t i = inputWarnings; i < inputFile->warnings().size(); ++i) {
            warning(inputFile->warnings()[i]);
        }
    }

    report.blocks = counts.blocks;
    report.splitBlocks = counts.splitBlocks;
    report.pieces = counts.pieces;
    report.eventsDelivered = counts.eventsDelivered;
    // Events past the last frame are never sent: of 10 events with 8 delivered, 2 are reported
    // here.
    report.eventsAfterEnd = static_cast<std::int64_t>(performance.events.size()) - counts.eventsDelivered;
    std::int64_t clipped = 0;
    float renderedPeak = 0.0f;
    for (std::size_t channel = 0; channel < report.channels.size(); ++channel) {
        // The name is saved because sinks.channel() returns a whole new report with an empty one.
        const std::string name = report.channels[channel].name;
        report.channels[channel] = sinks.channel(channel);
        report.channels[channel].name = name;
        clipped += report.channels[channel].clipped;
        renderedPeak = std::max(renderedPeak, report.channels[channel].renderedPeak);
    }
    if (clipped > 0) {
        warning(std::to_string(clipped) + " samples clipped in " + settings.outputPath + " (" +
                format.description + "): the render peaks at " + decibels(renderedPeak) +
                "; lower the level, or write --format float, which keeps every sample");
    }

    // Must come before the commit, so that the file is complete when it appears under its name.
    writer.close();
    // renderBlocks looks at `stop` only at the start of a block, so a request during the last
    // block is caught here, before a file is committed.
    if (stop.load()) {
        throw RenderError("interrupted");
    }
    // Drawn before either commit: if the picture fails, the audio file is not committed either.
    if (plotFile) {
        report.hiddenLabels =
            writePlot(*plotFile, describePlot(report, sinks, performance.events, settings.instrument,
                                              chain.front().instance->identity()));
    }
    if (audioFile) {
        audioFile->commit();
    }
    if (plotFile) {
        plotFile->commit();
    }
    return report;
}

}  // namespace render
