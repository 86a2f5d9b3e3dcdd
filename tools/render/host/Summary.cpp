/*
 * Turns a finished RenderReport into text on the given stream, as aligned lines for people or as
 * one JSON object on a single line. Both printers only read the report and derive the duration as
 * frames divided by sampleRate, so a report needs a sample rate above zero. printSummary leaves
 * out details that have nothing to tell, while printJson keeps all its top-level keys and writes
 * null or an empty array instead, so a script can rely on them. Warnings, vendors and the peak
 * before clipping appear in the JSON only.
 */
#include "Summary.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "AudioFiles.h"
#include "Json.h"
#include "Waveform.h"

namespace render {

namespace {

// A number with a set count of decimals: fixed(2.5, 2) gives "2.50". snprintf cuts a text that
// would not fit the buffer instead of writing past it.
std::string fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string channelsText(std::size_t channels) {
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
}

// A label padded to the summary's first column.
std::string label(const std::string& name) {
    // A short name is filled up to nine characters, so "left" gets five spaces; a longer one gets
    // a single space to keep it apart from its value. The literal labels in printSummary are typed
    // out to the same width of nine and must change together with this.
    return name.size() < 9 ? name + std::string(9 - name.size(), ' ') : name + " ";
}

// JSON has no way to write minus infinity, so the level of a silent channel becomes null.
std::string jsonDecibels(double level) { return level > 0.0 ? jsonNumber(20.0 * std::log10(level)) : "null"; }

// The null is written without quotes, which lets a script tell an absent source or picture from a
// text.
std::string orNull(const std::string& text) { return text.empty() ? "null" : jsonText(text); }

}  // namespace

void printSummary(std::ostream& out, const RenderReport& report) {
    const double seconds = static_cast<double>(report.frames) / report.sampleRate;
    // With 88200 frames at 44100 Hz this reads "2.00 s, 88200 frames". The stream marker is
    // replaced by words here; printJson writes the path as it stands.
    out << "output   " << (report.outputPath == kStandardStream ? "standard output" : report.outputPath)
        << ": " << fixed(seconds, 2) << " s, " << report.frames << " frames at " << report.sampleRate
        << " Hz, " << channelsText(report.channels.size()) << ", " << report.formatDescription << "\n";
    for (std::size_t i = 0; i < report.plugins.size(); ++i) {
        const PluginReport& plugin = report.plugins[i];
        // A VST 2 module holds one plug-in; the other formats are named, with the id where the path may
        // hold several.
        const bool vst2 = plugin.format == "VST 2";
        // The first plug-in is "module", the next "module 2" and so on. An id equal to the path is
        // dropped, since it would only repeat what stands in the brackets.
        out << label(i == 0 ? "module" : "module " + std::to_string(i + 1)) << plugin.name << " ("
            << plugin.path << ")" << (vst2 ? "" : ", " + plugin.format)
            << (vst2 || plugin.id == plugin.path ? "" : " " + plugin.id);
        if (plugin.program) {
            out << ", program " << *plugin.program;
        }
        out << "\n";
    }
    if (report.inputLabel.empty()) {
        out << "input    none (silence)\n";
    } else {
        // The input's length is divided by the render's rate, which fits because an input brings
        // its own rate to the render.
        out << "input    " << report.inputLabel << ": "
            << channelsText(static_cast<std::size_t>(report.inputChannels)) << ", "
            << fixed(static_cast<double>(report.inputFrames) / report.sampleRate, 2) << " s\n";
    }
    out << "events   " << report.eventsDelivered << " delivered";
    if (!report.midiLabel.empty()) {
        out << " from " << report.midiLabel;
    }
    if (report.eventsAfterEnd > 0) {
        out << ", " << report.eventsAfterEnd << " after the end";
    }
    if (report.skippedEvents > 0) {
        out << ", " << report.skippedEvents << " skipped (system-exclusive)";
    }
    out << "\n";
    out << "blocks   " << report.blocks << " of " << report.blockSize << " frames";
    // The counts of split blocks and pieces are shown only when splitting was on and happened at
    // least once.
    if (!report.splitAtEvents) {
        out << ", whole (--no-split)";
    } else if (report.splitBlocks == 0) {
        out << ", none split";
    } else {
        out << ", " << report.splitBlocks << " split at event frames, " << report.pieces << " pieces";
    }
    out << "\n";
    // One or two outputs are the plain case and get no line. The indices count from 0 in the
    // report and from 1 here, so 0, 1 and 4 of eight outputs read "1, 2, 5 of 8 written".
    if (report.pluginOutputs > 2) {
        out << "outputs  ";
        for (std::size_t i = 0; i < report.writtenOutputs.size(); ++i) {
            out << (i == 0 ? "" : ", ") << report.writtenOutputs[i] + 1;
        }
        out << " of " << report.pluginOutputs << " written";
        if (report.writtenOutputs.size() < static_cast<std::size_t>(report.pluginOutputs)) {
            out << " (--outputs all writes every one)";
        }
        out << "\n";
    }
    for (const ChannelReport& channel : report.channels) {
        // Each level is given as a linear value and in decibels: a peak of 0.5 reads "0.5000 (-6.0
        // dBFS)".
        out << label(channel.name) << "peak " << fixed(channel.peak, 4) << " (" << decibels(channel.peak)
            << "), rms " << fixed(channel.rms, 4) << " (" << decibels(channel.rms) << ")";
        if (channel.clipped > 0) {
            out << ", " << channel.clipped << " samples clipped";
        }
        out << "\n";
    }
    out << "speed    ";
    // The test keeps a block loop too short for the clock from dividing by zero. Ten seconds of
    // sound rendered in half a second read "20.0 x real time".
    if (report.renderSeconds > 0.0) {
        out << fixed(seconds / report.renderSeconds, 1) << " x real time";
    } else {
        out << "too fast to measure";
    }
    out << " (" << fixed(report.renderSeconds, 3) << " s)\n";
    if (!report.plotPath.empty()) {
        out << "plot     " << report.plotPath;
        if (report.hiddenLabels > 0) {
            out << " (" << report.hiddenLabels << " event labels left out where they would overlap)";
        }
        out << "\n";
    }
}

// Each group after "output" writes its own leading comma, so a new group must do the same and stay
// ahead of the final brace.
void printJson(std::ostream& out, const RenderReport& report) {
    const double seconds = static_cast<double>(report.frames) / report.sampleRate;
    out << "{\"output\": {\"path\": " << jsonText(report.outputPath)
        << ", \"format\": " << jsonText(report.formatDescription) << ", \"seconds\": " << jsonNumber(seconds)
        << ", \"frames\": " << report.frames << ", \"sampleRate\": " << report.sampleRate
        << ", \"channels\": " << report.channels.size() << "}";
    out << ", \"plugins\": [";
    for (std::size_t i = 0; i < report.plugins.size(); ++i) {
        const PluginReport& plugin = report.plugins[i];
        // The separator goes before each element but the first, because JSON allows no comma after
        // the last one.
        out << (i == 0 ? "" : ", ") << "{\"path\": " << jsonText(plugin.path)
            << ", \"format\": " << jsonText(plugin.format) << ", \"id\": " << jsonText(plugin.id)
            << ", \"name\": " << jsonText(plugin.name) << ", \"vendor\": " << jsonText(plugin.vendor)
            << ", \"program\": " << (plugin.program ? std::to_string(*plugin.program) : "null") << "}";
    }
    out << "]";
    out << ", \"input\": ";
    if (report.inputLabel.empty()) {
        out << "null";
    } else {
        out << "{\"path\": " << jsonText(report.inputLabel) << ", \"channels\": " << report.inputChannels
            << ", \"frames\": " << report.inputFrames
            << ", \"seconds\": " << jsonNumber(static_cast<double>(report.inputFrames) / report.sampleRate)
            << "}";
    }
    out << ", \"events\": {\"source\": " << orNull(report.midiLabel)
        << ", \"delivered\": " << report.eventsDelivered << ", \"afterEnd\": " << report.eventsAfterEnd
        << ", \"skipped\": " << report.skippedEvents << "}";
    // The flag is spelled out because a stream writes a bool as 1 or 0 by default.
    out << ", \"blocks\": {\"count\": " << report.blocks << ", \"frames\": " << report.blockSize
        << ", \"splitAtEvents\": " << (report.splitAtEvents ? "true" : "false")
        << ", \"split\": " << report.splitBlocks << ", \"pieces\": " << report.pieces << "}";
    // Outputs are counted from 1, as in the summary and in the --outputs option.
    out << ", \"outputs\": {\"available\": " << report.pluginOutputs << ", \"written\": [";
    for (std::size_t i = 0; i < report.writtenOutputs.size(); ++i) {
        out << (i == 0 ? "" : ", ") << report.writtenOutputs[i] + 1;
    }
    out << "]}";
    out << ", \"levels\": [";
    for (std::size_t i = 0; i < report.channels.size(); ++i) {
        const ChannelReport& channel = report.channels[i];
        // "peak" is measured on what was written and "renderedPeak" before clipping, so the two
        // can differ when an integer format clipped samples.
        out << (i == 0 ? "" : ", ") << "{\"channel\": " << jsonText(channel.name)
            << ", \"peak\": " << jsonNumber(channel.peak) << ", \"peakDbfs\": " << jsonDecibels(channel.peak)
            << ", \"rms\": " << jsonNumber(channel.rms) << ", \"rmsDbfs\": " << jsonDecibels(channel.rms)
            << ", \"clipped\": " << channel.clipped
            << ", \"renderedPeak\": " << jsonNumber(channel.renderedPeak) << "}";
    }
    out << "]";
    out << ", \"renderSeconds\": " << jsonNumber(report.renderSeconds) << ", \"realTime\": "
        << (report.renderSeconds > 0.0 ? jsonNumber(seconds / report.renderSeconds) : "null");
    out << ", \"plot\": " << orNull(report.plotPath) << ", \"hiddenLabels\": " << report.hiddenLabels;
    out << ", \"warnings\": [";
    for (std::size_t i = 0; i < report.warnings.size(); ++i) {
        out << (i == 0 ? "" : ", ") << jsonText(report.warnings[i]);
    }
    // Closes the warnings and then the outer object that was opened ahead of "output".
    out << "]}\n";
}

}  // namespace render
