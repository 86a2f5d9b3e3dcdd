// This instrument as the render tool knows it: the file of its module, which the tool loads when no
// --plugin is given; the names of its keys and controllers on the picture, from the loop library's key
// map; and the length of its loop, for --laps.
#pragma once

#include <string>

#include "KnownInstrument.h"

namespace render {

inline constexpr const char* kInstrumentFile = "VornelioVSTi.so";

// True for the plug-in whose marks name the loop actions and whose loop --laps follows, in each format:
// the VST 2 effect's name, the CLAP plug-ins' ids, the LV2 plug-ins' URIs.
bool isVornelioInstrument(const std::string& identity);

class VornelioInstrument final : public KnownInstrument {
public:
    const std::string& name() const override { return name_; }
    bool recognises(const std::string& identity) const override { return isVornelioInstrument(identity); }
    // "clear", "mix rev", "pedal down", "new loop 2 s"; empty for a message that is no control.
    std::string eventLabel(const TimedEvent& event) const override;
    std::int64_t lapFrames(const LapQuestion& question) const override;

private:
    std::string name_ = "VornelioVSTi";
};

}  // namespace render
