#include "VornelioInstrument.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "HostCallback.h"
#include "LoopModel.h"
#include "RenderError.h"
#include "instrument/ParameterList.h"
#include "loop/KeyMap.h"
#include "loop/LoopRules.h"

namespace render {

bool isVornelioInstrument(const std::string& identity) {
    // As the plug-ins declare themselves (src/clap/plugin, src/lv2/bundle); the render tests load each.
    for (const char* known : {"VornelioVSTi", "org.vornelio.VornelioVSTi", "org.vornelio.VornelioVSTi.stereo",
                              "https://vornelio.example/plugins/VornelioVSTi/mono",
                              "https://vornelio.example/plugins/VornelioVSTi/stereo"}) {
        if (identity == known) {
            return true;
        }
    }
    return false;
}

std::string VornelioInstrument::eventLabel(const TimedEvent& event) const {
    const int data1 = event.size > 1 ? event.bytes[1] : 0;
    const auto data2 = static_cast<std::int8_t>(event.size > 2 ? event.bytes[2] : 0);
    if (event.status() == vornelio::kNoteOn && data2 > 0) {
        const vornelio::LoopKey* key = vornelio::findLoopKey(data1);
        return key != nullptr ? std::string(key->label) : std::string();
    }
    if (event.status() == vornelio::kControlChange) {
        if (data1 == vornelio::kSustainPedal) {
            return vornelio::pedalDown(data2) ? "pedal down" : "pedal up";
        }
        if (data1 == vornelio::kNewLoopController && vornelio::newLoopSeconds(data2) > 0) {
            return "new loop " + std::to_string(vornelio::newLoopSeconds(data2)) + " s";
        }
    }
    return {};
}

namespace {

// The VST 2 module counts its channels at each audio block, so an event before the first block sees one
// channel; it plays stereo once its second input carries audio.
std::int64_t moduleLapFrames(const LapQuestion& question) {
    LoopModel model;
    const int playing = question.inputChannels >= 2 ? 2 : 1;
    for (const TimedEvent& event : question.events) {
        model.apply(event, event.frame >= question.audioFrom ? playing : 1);
    }
    return model.lapFrames(playing);
}

// The tempo and meter at a frame as the host tells each format: CLAP's transport counts quarter notes a
// minute; LV2's time:Position beats of the meter's unit, in the floats its atoms carry (Lv2Plugin.cpp).
vornelio::HostTime hostTimeAt(PluginFormat format, std::int64_t frame) {
    const TimelinePosition where = timelineAt(std::max<std::int64_t>(frame, 0));
    vornelio::HostTime time;
    time.beatsPerBar = where.bar.numerator;
    time.beatUnit = where.bar.denominator;
    if (format == PluginFormat::lv2) {
        time.unit = vornelio::TempoUnit::meterBeats;
        time.tempo = static_cast<float>(where.beatsPerMinute * where.bar.denominator / 4.0);
        time.beatsPerBar = static_cast<float>(where.bar.numerator);
    } else {
        time.unit = vornelio::TempoUnit::quarterNotes;
        time.tempo = where.beatsPerMinute;
    }
    return time;
}

// A setting as the plug-in holds it after the render's --param values: its 0..1 value over the range,
// taken to the step the instrument takes.
std::int32_t settingStep(const Plugin& plugin, std::int32_t index) {
    const vornelio::ParameterInfo* info = vornelio::findParameter(index);
    if (info == nullptr || index >= plugin.numParams()) {
        return 0;
    }
    const double value = info->minimum + plugin.parameterValue(index) * (info->maximum - info->minimum);
    return static_cast<std::int32_t>(std::round(std::clamp(value, info->minimum, info->maximum)));
}

// The CLAP and LV2 plug-ins count musical time, with the rate, the channels of the plug-in (its mono or
// stereo variant, known from the start), the settings and the tempo at each event.
std::int64_t musicalLapFrames(const LapQuestion& question) {
    const Plugin& plugin = question.plugin;
    vornelio::MusicalSettings settings;
    settings.lengthIn = settingStep(plugin, vornelio::kLengthIn) != 0 ? vornelio::LengthUnit::bars
                                                                      : vornelio::LengthUnit::seconds;
    settings.controlChannel = settingStep(plugin, vornelio::kControlChannel);
    settings.freeLength = settingStep(plugin, vornelio::kFreeLength) != 0;
    MusicalLoopModel model(
        question.sampleRate, plugin.numInputs(), settings,
        [format = plugin.format()](std::int64_t frame) { return hostTimeAt(format, frame); });
    for (const TimedEvent& event : question.events) {
        model.apply(event);
    }
    const char* reason = "";
    const std::optional<std::int64_t> frames = model.lapFrames(&reason);
    if (!frames) {
        throw RenderError(std::string("--laps: ") + reason + "; give --tail or --length");
    }
    return *frames;
}

}  // namespace

std::int64_t VornelioInstrument::lapFrames(const LapQuestion& question) const {
    return question.plugin.format() == PluginFormat::vst2 ? moduleLapFrames(question)
                                                          : musicalLapFrames(question);
}

}  // namespace render
