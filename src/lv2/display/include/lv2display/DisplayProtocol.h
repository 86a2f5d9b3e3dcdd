// What the LV2 plug-in and its user interface say to each other, which is all that crosses between the
// two modules: LV2 keeps a UI in a module of its own and lets it meet the plug-in only through ports.
//
// UI to plug-in, on midi_in with atom:eventTransfer: an atom:Object of type Open when a UI opens and
// Close when it closes (hosts may never deliver the latter), and one of type Press for each MIDI message
// its keys, record button and new-loop buttons make: its pressMessage, an atom:Int of status << 16 |
// data 1 << 8 | data 2, acts at the object's frame as the same message from the host does, and the
// display tells it as the editor's.
//
// Plug-in to UI, on notify, only while a UI is open: one atom:Object of type Display per
// kDisplayFrames(rate) frames of audio, counted in frames. Each carries the display's scalars (positions,
// length, channels, switches, the parameter values and the last action with its text) and a run of the
// waveform overview's columns that changed since they were last sent: Overview is an atom:Vector of
// atom:Float, for each column from OverviewFirst on, per channel, its minimum and maximum, or NaN for a
// column that is not current (being rebuilt after a rewrite) within the stretch sent. An Open makes
// every column count as changed, so that the whole overview follows over as many messages as its size
// needs. No message is larger than kMessageBudget bytes, and the port asks hosts for kNotifyMinimumSize.
#pragma once

#include <cstdint>

#include "instrument/DisplaySnapshot.h"
#include "loop/Realtime.h"
#include "lv2/atom/atom.h"
#include "lv2/urid/urid.h"

namespace vornelio::lv2display {

inline constexpr char kUiUri[] = "https://vornelio.example/plugins/VornelioVSTi/ui";

#define VORNELIO_LV2_DISPLAY_PREFIX "https://vornelio.example/plugins/VornelioVSTi/display#"

// The most bytes one run writes on the notification port for the display, and the room the port
// declares with rsz:minimumSize, which leaves space for the host's own events and the save notice.
inline constexpr std::uint32_t kMessageBudget = 4096;
inline constexpr std::uint32_t kNotifyMinimumSize = 8192;
// A message for every 1/30 s of audio: ceil(rate / 30) frames.
inline constexpr std::uint32_t kMessagesPerSecond = 30;
std::uint32_t displayFrames(double sampleRate) noexcept;
// An overview value that says "not current".
inline constexpr float kNotCurrent = __builtin_nanf("");

// The URIDs of the protocol, mapped once when an instance (of the plug-in or of the UI) is made.
struct Urids {
    LV2_URID atomObject = 0, atomVector = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0,
             atomBool = 0, atomString = 0, atomSequence = 0, atomEventTransfer = 0, midiEvent = 0;
    // Message types.
    LV2_URID open = 0, close = 0, display = 0, press = 0;
    // A Press's MIDI message.
    LV2_URID pressMessage = 0;
    // The snapshot's scalars, by their names there.
    LV2_URID serial = 0, sampleRate = 0, loopLength = 0, loopFrames = 0, playPos = 0, markPos = 0,
             channels = 0, reverse = 0, octaveDown = 0, recording = 0, recordGain = 0, values = 0;
    // The last action: its sequence number, source (0 host, 1 editor), MIDI message (status << 16 |
    // data 1 << 8 | data 2), outcome and text.
    LV2_URID actionSequence = 0, actionSource = 0, actionMessage = 0, actionOutcome = 0, actionText = 0;
    // The overview: its generation, how many columns are current, and a run of columns.
    LV2_URID loopGeneration = 0, currentColumns = 0, overviewFirst = 0, overview = 0;

    Urids() = default;
    explicit Urids(const LV2_URID_Map& map) noexcept;
};

// Whether a property met while walking `object` (LV2_ATOM_OBJECT_FOREACH) lies wholly within it. One that
// claims more than the object holds ends a walk: nothing after it can be trusted to start where it says.
bool propertyFits(const LV2_Atom_Object* object,
                  const LV2_Atom_Property_Body* property) noexcept VORNELIO_NONBLOCKING;

// A MIDI message as a Press carries it.
struct PressMessage {
    std::uint8_t status = 0, data1 = 0, data2 = 0;
};

// The message of a Press object whose atom (`atom->size` bytes of body) lies wholly in memory that may be
// read; false for any other atom, and for a Press without a pressMessage that holds a status byte and two
// data bytes. Wait-free: the plug-in reads it on the audio thread.
bool readPress(const Urids& urids, const LV2_Atom* atom, PressMessage& message) noexcept VORNELIO_NONBLOCKING;

}  // namespace vornelio::lv2display
