/*
 * Turns the command line of the render tool into the settings that a render runs on.
 * describeOptions binds the options to the fields of one CommandLine, CLI11 fills those fields
 * when it parses, and renderSettings then refuses combinations that conflict, parses what is still
 * held as text and copies the result into a RenderSettings. The chain of plug-ins is built before
 * anything addressed to one of them, because the optional P: prefix is checked against the length
 * of the chain. Values that make no sense end in a UsageError that quotes the option.
 */
#include "CommandLine.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "AudioFiles.h"
#include "ModuleSearch.h"
#include "RenderError.h"
#include "cli/Options.h"

namespace render {

namespace {

// Used when --rate is absent. The help text of --rate spells out the same number by hand, so the
// two have to change together.
constexpr int kDefaultSampleRate = 44'100;

using cli::between;
using cli::parseNumber;
using cli::timeBetween;

// "2:rest" names plug-in 2 of the chain (counted from 1); anything else the first.
std::pair<std::size_t, std::string> chainIndex(const std::string& text, std::size_t plugins,
                                               const char* option) {
    const std::size_t colon = text.find(':');
    // A prefix counts only when one to three digits stand before the first colon; other text
    // passes through whole, so "Mix:A=0.5" goes to the first plug-in unchanged. The limit of three
    // digits also keeps stoul below from overflowing.
    if (colon == std::string::npos || colon == 0 || colon > 3 ||
        !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](unsigned char c) { return std::isdigit(c); })) {
        // Index 0 relies on a chain that is not empty, which chainPlugins ensures by adding the
        // instrument when no plug-in is named.
        return {0, text};
    }
    const std::size_t index = std::stoul(text.substr(0, colon));
    // Refusing 0 here keeps the subtraction below from wrapping round to a huge index. With a
    // chain of two, "2:x" gives index 1 and "3:x" is refused, so callers can index the chain with
    // the result directly.
    if (index < 1 || index > plugins) {
        throw UsageError(std::string(option) + " " + text + ": the chain has " + std::to_string(plugins) +
                         (plugins == 1 ? " plug-in" : " plug-ins") + ", 1 to " + std::to_string(plugins));
    }
    return {index - 1, text.substr(colon + 1)};
}

// Translates the error as well as the value: cli::UsageError is rethrown as this namespace's
// UsageError, so callers meet one type for a bad command line.
ParameterSetting parseParameter(const std::string& text) {
    try {
        const cli::Parameter parameter = cli::parseParameter(text);
        return {parameter.name, parameter.value};
    } catch (const cli::UsageError& error) {
        throw UsageError(error.what());
    }
}

// `text` is the part after any P: prefix and `whole` the argument as typed, so that the message
// can show both. A leading minus is accepted: "-1" yields -1.
int parseProgram(const std::string& text, const std::string& whole) {
    // The test for emptiness comes first because text[0] is read after it. Nine characters at most
    // keep stoi in range, and a lone "-" needs its own test since all_of is true for the empty
    // range behind the sign.
    const bool digits = !text.empty() && text.size() < 10 &&
                        std::all_of(text.begin() + (text[0] == '-' ? 1 : 0), text.end(),
                                    [](unsigned char c) { return std::isdigit(c); }) &&
                        text != "-";
    if (!digits) {
        throw UsageError("--program " + whole + ": " + text + " is not a program number");
    }
    return std::stoi(text);
}

int parseRate(const std::string& text) {
    // Digits only, so a sign, a decimal point or "48k" is refused. The length limit keeps stoi in
    // range; the bounds in Hz are tested afterwards on the number itself.
    const bool digits =
        !text.empty() && text.size() < 8 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits) {
        throw UsageError("--rate: " + text + " is not a whole number of Hz");
    }
    const int rate = std::stoi(text);
    if (rate < 1'000 || rate > 768'000) {
        throw UsageError("--rate: must lie between 1000 and 768000, not " + text);
    }
    return rate;
}

midifile::TimeSignature parseTimeSignature(const std::string& text) {
    // Without a slash, substr(0, npos) takes the whole text as the numerator and the denominator
    // stays empty, which the check below refuses.
    const std::size_t slash = text.find('/');
    const std::optional<double> numerator = parseNumber(text.substr(0, slash));
    const std::optional<double> denominator =
        slash == std::string::npos ? std::nullopt : parseNumber(text.substr(slash + 1));
    // The numbers arrive as doubles, so a fraction such as 3.5 is caught by comparing it with its
    // floor; a missing value fails as well.
    const auto whole = [](std::optional<double> v, double low, double high) {
        return v && *v == std::floor(*v) && *v >= low && *v <= high;
    };
    // The order matters: the denominator is dereferenced only after whole() has accepted it. A
    // power of two has a single bit set, so 8 & 7 is 0 and passes, while 6 & 5 is 4 and is
    // refused.
    if (!whole(numerator, 1, 255) || !whole(denominator, 1, 64) ||
        (static_cast<int>(*denominator) & (static_cast<int>(*denominator) - 1)) != 0) {
        throw UsageError("--time-signature " + text + ": give it as 3/4 or 6/8, a note value of 1 to 64");
    }
    return {0, static_cast<int>(*numerator), static_cast<int>(*denominator)};
}

}  // namespace

// The options keep references into `line`, so it must outlive the parse. line.instrumentFile has
// to be set before this call because the help of --plugin is put together here, and
// capture_default_str likewise records the values that `line` holds now.
void describeOptions(CLI::App& app, CommandLine& line) {
    cli::addVersion(app, "vornelio-render", VORNELIO_VERSION);
    app.add_option("input,-i,--input", line.input,
                   "Audio file to play through the plug-in, mono or stereo (any type libsndfile reads, MP3 "
                   "included); - reads it from standard input; none: silence")
        ->type_name("FILE");
    app.add_option("-m,--midi", line.midi, "Standard MIDI File (type 0 or 1) with the performance")
        ->type_name("FILE");
    app.add_option("-o,--output", line.output,
                   "Output file; its extension picks the type: .wav .flac .aiff .caf .w64 .au; - writes WAV "
                   "to standard output (the summary then goes to stderr)")
        ->type_name("FILE")
        ->capture_default_str();
    // Without allow_extra_args(false) a vector option would go on taking the words behind it: in
    // "-p a.so phrase.wav" the input would become a second plug-in. The other repeatable options
    // set it for the same reason.
    app.add_option(
           "-p,--plugin", line.plugins,
           "Plug-in to load: a VST 2 module (.so), a CLAP file (.clap) or a CLAP id found along CLAP_PATH, "
           "in "
           "~/.clap or /usr/lib/clap, an LV2 URI or bundle folder; repeat for a chain, in order (the first "
           "receives the MIDI). Default: " +
               line.instrumentFile +
               ", found beside the tool, along VST_PATH, in ~/.vst, /usr/local/lib/vst or /usr/lib/vst")
        ->allow_extra_args(false)
        ->type_name("PLUGIN");
    app.add_option(
           "--plugin-id", line.pluginIds,
           "Which plug-in of a CLAP file or LV2 bundle to load (default: its first); P:ID for plug-in P "
           "of a chain (repeatable)")
        ->allow_extra_args(false)
        ->type_name("[P:]ID");
    app.add_option("-b,--block-size", line.blockSize, "Frames per audio block")
        ->check(between(1, 16384))
        ->type_name("FRAMES")
        ->capture_default_str();
    app.add_flag(
        "--no-split", line.noSplit,
        "Give a VST 2 plug-in that receives the MIDI whole blocks, events at their offsets, instead of "
        "splitting its blocks at each event's frame (CLAP and LV2 take them at their frames)");
    // Stays text until parseRate checks it; an empty string tells renderSettings that the option
    // was not given.
    app.add_option("-r,--rate", line.rate,
                   "Sample rate in Hz, a whole number, when there is no input (default 44100)")
        ->type_name("HZ");
    // The transform rewrites the typed time before it is stored, so 1:30 reaches the double as 90
    // seconds.
    app.add_option("-t,--tail", line.tail,
                   "Time rendered after the input and the performance end, so that loops play out: "
                   "seconds or m:ss(.fff)")
        ->transform(timeBetween(0, 3600))
        ->type_name("TIME")
        ->capture_default_str();
    app.add_option("--laps", line.laps,
                   "Instead of the tail, play on N laps of the instrument's loop as the performance leaves "
                   "it (VornelioVSTi "
                   "only, in any format)")
        ->check(between(1, 1000))
        ->type_name("N");
    app.add_option("-l,--length", line.length,
                   "Render exactly this long instead: seconds or m:ss(.fff), h:mm:ss from an hour on")
        ->transform(timeBetween(0.001, 36000))
        ->type_name("TIME");
    app.add_option("--tempo", line.tempo,
                   "Beats per minute of a MIDI file that sets none (default 120), and what plug-ins are told")
        ->check(between(1, 1000))
        ->type_name("BPM");
    app.add_option("--time-signature", line.timeSignature,
                   "Meter that plug-ins are told when the MIDI file sets none (default 4/4)")
        ->type_name("N/D");
    app.add_option("--program", line.programs,
                   "Program to select before rendering; P:N for plug-in P of a chain (repeatable)")
        ->allow_extra_args(false)
        ->type_name("[P:]N");
    app.add_option(
           "--param", line.parameters,
           "Parameter values, by name or index, 0 to 1: \"Loop Mix=0.8\" \"Dry Mix=0.2\"; P:NAME=VALUE for "
           "plug-in P of a chain (applied after --program)")
        ->allow_extra_args(false)
        ->type_name("[P:]NAME=VALUE");
    app.add_option("-f,--format", line.format,
                   "Sample format: pcm16, pcm24, pcm32, float or double (default: float, or pcm24 for FLAC)")
        ->type_name("FORMAT");
    app.add_option("--outputs", line.outputs,
                   "Outputs of the last plug-in to write, counted from 1: 1,2 (the default), 3,4 or all")
        ->type_name("LIST");
    app.add_option("--plot", line.plot,
                   "Also draw the input and output waveforms with the MIDI events into this PNG file")
        ->type_name("FILE.png");
    // DIR may be left off. The default folder named in the help is not stored here:
    // line.demoFolder starts out empty.
    app.add_option("--demo", line.demoFolder,
                   "Render the built-in demo into DIR (default ./vornelio-demo): demo.wav and demo.png")
        ->expected(0, 1)
        ->type_name("[DIR]");
    app.add_flag("--info", line.info, "Show the module's names, channels, parameters and programs, and exit");
    app.add_flag("--list", line.list,
                 "List the VST 2 modules, CLAP files and LV2 plug-ins on the search paths, and exit");
    app.add_flag("-q,--quiet", line.quiet,
                 "Print no summary and no progress bar (warnings still go to stderr)");
    app.add_flag("--json", line.json, "Print the summary, --info or --list as one JSON object on one line");
    app.footer(
        "Exit codes: 0 rendered; 1 the render failed (an input, module or output problem);\n"
        "2 the command line is wrong; 129, 130, 143 ended by SIGHUP, SIGINT, SIGTERM (the partial\n"
        "output is removed).");
}

void printUsage(std::ostream& out) {
    out << "Usage: vornelio-render [OPTIONS] [input]\n"
           "Renders an audio file through a VST 2, CLAP or LV2 plug-in under a MIDI performance, offline.\n\n"
           "  vornelio-render phrase.wav -m performance.mid -o out.wav --plot out.png\n"
           "  vornelio-render --demo              the built-in demo, into ./vornelio-demo\n"
           "  vornelio-render --info              what the instrument declares\n\n"
           "vornelio-render --help lists every option.\n";
}

std::vector<PluginSettings> chainPlugins(const CommandLine& line) {
    std::vector<PluginSettings> chain;
    // findInstrument runs only when no plug-in is named, so an explicit chain does not need the
    // instrument to be found. The range-for keeps the temporary vector alive for the whole loop.
    for (const std::string& path : line.plugins.empty()
                                       ? std::vector<std::string>{findInstrument(line.instrumentFile)}
                                       : line.plugins) {
        chain.push_back({path, {}, std::nullopt, {}});
    }
    // The chain is complete by now, so its size is the right bound for P. A second id for the same
    // plug-in replaces the first.
    for (const std::string& text : line.pluginIds) {
        const auto [plugin, id] = chainIndex(text, chain.size(), "--plugin-id");
        // Reached by an argument such as "2:", whose id is empty.
        if (id.empty()) {
            throw UsageError("--plugin-id " + text + " names no plug-in");
        }
        chain[plugin].id = id;
    }
    return chain;
}

RenderSettings renderSettings(const CommandLine& line, const CLI::App& app) {
    // The parser is asked for the count because line.tail holds its default even when nobody typed
    // --tail, so the value alone cannot show the conflict.
    if (line.laps && (app.count("--length") > 0 || app.count("--tail") > 0)) {
        throw UsageError(std::string("--laps replaces the tail; leave out ") +
                         (app.count("--length") > 0 ? "--length" : "--tail"));
    }
    if (!line.input.empty() && !line.rate.empty()) {
        throw UsageError("--rate is only for renders without an input; the input's own rate is used");
    }
    RenderSettings settings;
    settings.sampleRate = line.rate.empty() ? kDefaultSampleRate : parseRate(line.rate);
    // Has to precede the loops below, which index this chain. The conflicts above are checked
    // first, so they are reported even when the instrument cannot be found.
    settings.chain = chainPlugins(line);
    // For one plug-in the last --program wins, since each assignment replaces the one before.
    for (const std::string& text : line.programs) {
        const auto [plugin, number] = chainIndex(text, settings.chain.size(), "--program");
        settings.chain[plugin].program = parseProgram(number, text);
    }
    // Parameters add up in the order given. With two plug-ins, "2:Mix=0.5" is split into index 1
    // and "Mix=0.5", and the parsed setting is appended to chain[1].
    for (const std::string& text : line.parameters) {
        const auto [plugin, setting] = chainIndex(text, settings.chain.size(), "--param");
        settings.chain[plugin].parameters.push_back(parseParameter(setting));
    }
    settings.blockSize = line.blockSize;
    settings.splitAtEvents = !line.noSplit;
    settings.tailSeconds = line.tail;
    settings.lengthSeconds = line.length;
    settings.laps = line.laps;
    settings.tempo = line.tempo;
    // Left out, the option leaves the default of RenderSettings in place.
    if (!line.timeSignature.empty()) {
        settings.timeSignature = parseTimeSignature(line.timeSignature);
    }
    settings.outputPath = line.output;
    settings.plotPath = line.plot;
    settings.outputs = line.outputs;
    settings.progress = !line.quiet && !line.json;
    settings.inputPath = line.input;
    // The path keeps the marker for standard input, while the label holds wording fit to be read.
    settings.inputLabel = line.input == kStandardStream ? "standard input" : line.input;
    settings.midiPath = line.midi;
    settings.midiLabel = line.midi;
    settings.sampleFormat = line.format;
    return settings;
}

}  // namespace render
