/*
 * Registers the musical-time options with CLI11 and, once the command line is parsed, turns their
 * texts into instrument parameters and a tempo with its meter. describeMusicalOptions binds each
 * option to a field of MusicalOptions, so applyMusicalOptions must run after parsing, on the same
 * object. Values that cannot be read end in a LiveError that names the option. The tempo and meter
 * are returned rather than set on the core, in the form LiveClient::setDefaultTime takes before
 * activation.
 */
#include "MusicalOptions.h"

#include <cmath>
#include <optional>

#include "instrument/ParameterList.h"
#include "live/LiveError.h"

namespace live {

namespace {

// "3/4", "7/8": a numerator of 1 to 64 and a note value that is a power of two up to 64.
std::optional<vornelio::HostTime> meter(const std::string& text, double tempo) {
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    try {
        std::size_t usedTop = 0, usedBottom = 0;
        const int top = std::stoi(text.substr(0, slash), &usedTop);
        const int bottom = std::stoi(text.substr(slash + 1), &usedBottom);
        // Since stoi stops quietly at the first character it cannot use, both counts must cover
        // their whole part: "3x/4" reads one character where the slash is at 2, and "3/4/4" leaves
        // "/4" over. The bit test passes powers of two only: 8 & 7 is 0, but 6 & 5 is 4.
        if (usedTop != slash || usedBottom != text.size() - slash - 1 || top < 1 || top > 64 || bottom < 1 ||
            bottom > 64 || (bottom & (bottom - 1)) != 0) {
            return std::nullopt;
        }
        return vornelio::HostTime{tempo, vornelio::TempoUnit::quarterNotes, static_cast<double>(top),
                                  static_cast<double>(bottom)};
    } catch (const std::exception&) {
        // stoi throws for a part without digits, as in "/4", and for a number too large for int;
        // both become the same empty answer as a bad meter.
        return std::nullopt;
    }
}

}  // namespace

// CLI11 keeps references to the fields, so `options` must outlive the parse. The defaults shown in
// the help are read here, so set them beforehand.
void describeMusicalOptions(CLI::App& app, MusicalOptions& options) {
    app.add_option("--tempo", options.tempo,
                   "Quarter notes a minute for loops in bars while the JACK transport gives no tempo")
        ->check(CLI::Range(1.0, 1000.0))
        ->type_name("BPM")
        ->capture_default_str();
    app.add_option("--time-signature", options.timeSignature,
                   "Meter for loops in bars while the JACK transport gives none")
        ->type_name("N/D")
        ->capture_default_str();
    app.add_option("--length-in", options.lengthIn,
                   "What controller 127 and a free take count: seconds, or bars of the tempo")
        ->type_name("seconds|bars")
        ->capture_default_str();
    app.add_option("--control-channel", options.controlChannel,
                   "The MIDI channel that plays the loop, 1 to 16; omni: every channel")
        ->type_name("omni|N")
        ->capture_default_str();
    app.add_flag("--free-length", options.freeLength,
                 "A new loop has no length until the first pedal press and release set it");
}

vornelio::HostTime applyMusicalOptions(const MusicalOptions& options, vornelio::InstrumentCore& core) {
    const std::optional<vornelio::HostTime> time = meter(options.timeSignature, options.tempo);
    if (!time || !time->isSound()) {
        throw LiveError("--time-signature " + options.timeSignature +
                        ": give it as 3/4 or 7/8, a note value of 1 to 64");
    }
    const std::optional<double> unit = vornelio::parameterFromText(vornelio::kLengthIn, options.lengthIn);
    if (!unit) {
        throw LiveError("--length-in " + options.lengthIn + ": give seconds or bars");
    }
    const std::optional<double> channel =
        vornelio::parameterFromText(vornelio::kControlChannel, options.controlChannel);
    if (!channel) {
        throw LiveError("--control-channel " + options.controlChannel + ": give omni or a channel, 1 to 16");
    }
    // The core is changed only after all three texts have been read, so a LiveError from above
    // leaves these settings as they were.
    core.setParameter(vornelio::kLengthIn, static_cast<float>(*unit));
    core.setParameter(vornelio::kControlChannel, static_cast<float>(*channel));
    core.setParameter(vornelio::kFreeLength, options.freeLength ? 1.0f : 0.0f);
    return *time;
}

}  // namespace live
