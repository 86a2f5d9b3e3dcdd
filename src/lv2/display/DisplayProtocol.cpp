#include "lv2display/DisplayProtocol.h"

#include <cmath>

#include "lv2/atom/atom.h"
#include "lv2/midi/midi.h"

namespace vornelio::lv2display {

std::uint32_t displayFrames(double sampleRate) noexcept {
    const double frames = std::ceil(sampleRate / kMessagesPerSecond);
    return frames >= 1.0 && frames < 1e9 ? static_cast<std::uint32_t>(frames) : 1470;
}

Urids::Urids(const LV2_URID_Map& map) noexcept {
    auto urid = [&map](const char* uri) { return map.map(map.handle, uri); };
    atomObject = urid(LV2_ATOM__Object);
    atomVector = urid(LV2_ATOM__Vector);
    atomFloat = urid(LV2_ATOM__Float);
    atomDouble = urid(LV2_ATOM__Double);
    atomInt = urid(LV2_ATOM__Int);
    atomLong = urid(LV2_ATOM__Long);
    atomBool = urid(LV2_ATOM__Bool);
    atomString = urid(LV2_ATOM__String);
    atomSequence = urid(LV2_ATOM__Sequence);
    atomEventTransfer = urid(LV2_ATOM__eventTransfer);
    midiEvent = urid(LV2_MIDI__MidiEvent);
#define VORNELIO_MAP(field, name) field = urid(VORNELIO_LV2_DISPLAY_PREFIX name)
    VORNELIO_MAP(open, "Open");
    VORNELIO_MAP(close, "Close");
    VORNELIO_MAP(display, "Display");
    VORNELIO_MAP(serial, "serial");
    VORNELIO_MAP(sampleRate, "sampleRate");
    VORNELIO_MAP(loopLength, "loopLength");
    VORNELIO_MAP(loopFrames, "loopFrames");
    VORNELIO_MAP(playPos, "playPos");
    VORNELIO_MAP(markPos, "markPos");
    VORNELIO_MAP(channels, "channels");
    VORNELIO_MAP(reverse, "reverse");
    VORNELIO_MAP(octaveDown, "octaveDown");
    VORNELIO_MAP(recording, "recording");
    VORNELIO_MAP(recordGain, "recordGain");
    VORNELIO_MAP(values, "values");
    VORNELIO_MAP(actionSequence, "actionSequence");
    VORNELIO_MAP(actionSource, "actionSource");
    VORNELIO_MAP(actionMessage, "actionMessage");
    VORNELIO_MAP(actionOutcome, "actionOutcome");
    VORNELIO_MAP(actionText, "actionText");
    VORNELIO_MAP(loopGeneration, "loopGeneration");
    VORNELIO_MAP(currentColumns, "currentColumns");
    VORNELIO_MAP(overviewFirst, "overviewFirst");
    VORNELIO_MAP(overview, "overview");
#undef VORNELIO_MAP
}

}  // namespace vornelio::lv2display
