#include "VornelioInstrument.h"

#include "LoopModel.h"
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

std::int64_t VornelioInstrument::lapFrames(const std::vector<TimedEvent>& events, int inputChannels,
                                           std::int64_t audioFrom) const {
    // The instrument counts its channels at each audio block, so an event before the first block sees
    // one channel; it plays stereo once its second input carries audio.
    LoopModel model;
    const int playing = inputChannels >= 2 ? 2 : 1;
    for (const TimedEvent& event : events) {
        model.apply(event, event.frame >= audioFrom ? playing : 1);
    }
    return model.lapFrames(playing);
}

}  // namespace render
