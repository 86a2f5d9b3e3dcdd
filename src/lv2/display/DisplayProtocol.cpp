/*
 * Turns the display protocol's rate, names and atoms into values the code can work with: a message
 * interval in frames, URIDs mapped through the host, and the three MIDI bytes of a press. The
 * URIDs must be mapped first, since readPress recognises types and keys only by comparing them.
 * Both property walks, here and in DisplayReader, ask propertyFits before they touch a property,
 * because the sizes inside an atom are only the sender's word.
 */
#include "lv2display/DisplayProtocol.h"

#include <cmath>
#include <cstring>

#include "lv2/atom/util.h"
#include "lv2/midi/midi.h"

namespace vornelio::lv2display {

std::uint32_t displayFrames(double sampleRate) noexcept {
    const double frames = std::ceil(sampleRate / kMessagesPerSecond);
    // The range test comes before the cast because converting a NaN, infinite or too large double
    // to an integer is undefined. A NaN fails both comparisons, so it gets the fallback as well,
    // as does a rate of zero or less.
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
// The prefix and the name are joined as adjacent string literals, so `name` has to be a literal.
#define VORNELIO_MAP(field, name) field = urid(VORNELIO_LV2_DISPLAY_PREFIX name)
    VORNELIO_MAP(open, "Open");
    VORNELIO_MAP(close, "Close");
    VORNELIO_MAP(display, "Display");
    VORNELIO_MAP(press, "Press");
    VORNELIO_MAP(pressMessage, "pressMessage");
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

bool propertyFits(const LV2_Atom_Object* object, const LV2_Atom_Property_Body* property) noexcept {
    const auto* end = reinterpret_cast<const std::uint8_t*>(&object->body) + object->atom.size;
    const auto* at = reinterpret_cast<const std::uint8_t*>(property);
    // The first test keeps `end - at` from going negative, which the cast would turn into a huge
    // size.
    if (at >= end || static_cast<std::size_t>(end - at) < sizeof(LV2_Atom_Property_Body)) {
        return false;
    }
    // With 24 bytes left, the 16 of the property's header leave room for a value of at most 8. The
    // subtraction cannot wrap, since the header was found to fit above.
    return property->value.size <= static_cast<std::size_t>(end - at) - sizeof(LV2_Atom_Property_Body);
}

// Writes `message` only on success. It is given no buffer size, so the caller must know that the
// atom's whole body is readable.
bool readPress(const Urids& urids, const LV2_Atom* atom, PressMessage& message) noexcept {
    if (atom == nullptr || atom->type != urids.atomObject || atom->size < sizeof(LV2_Atom_Object_Body)) {
        return false;
    }
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype != urids.press) {
        return false;
    }
    const LV2_Atom* value = nullptr;
    LV2_ATOM_OBJECT_FOREACH(object, property) {
        if (!propertyFits(object, property)) {
            // The next property is found from this one's size, so nothing after a property that
            // does not fit can be reached.
            break;
        }
        if (property->key == urids.pressMessage) {
            value = &property->value;
            break;
        }
    }
    if (value == nullptr || value->type != urids.atomInt || value->size != sizeof(std::int32_t)) {
        return false;
    }
    std::int32_t packed = 0;
    std::memcpy(&packed, LV2_ATOM_BODY_CONST(value), sizeof(packed));
    // A status byte (its top bit set) and two data bytes, nothing above them.
    if (packed < 0x800000 || packed > 0xFFFFFF) {
        return false;
    }
    // 0x903C64 gives status 0x90, data1 0x3C and data2 0x64: each cast keeps the lowest eight
    // bits.
    message.status = static_cast<std::uint8_t>(packed >> 16);
    message.data1 = static_cast<std::uint8_t>(packed >> 8);
    message.data2 = static_cast<std::uint8_t>(packed);
    return true;
}

}  // namespace vornelio::lv2display
