/*
 * Merges display messages into one snapshot that lasts from message to message. A message may
 * carry any subset of the properties: what it leaves out keeps its earlier value, so the loop's
 * overview can arrive a few columns at a time. read checks the object's bounds, takes the plain
 * values while it walks the properties, and hands the overview to readOverview only after the
 * walk. The columnCurrent flags tell which columns belong to the present loop generation.
 */
#include "lv2display/DisplayReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lv2/atom/util.h"

namespace vornelio::lv2display {

namespace {

// The body of a vector of floats, or null for any other atom.
const float* floats(const LV2_Atom* atom, LV2_URID floatType, std::uint32_t& count) noexcept {
    // This comes before the vector's own header is read: a smaller atom does not hold the child
    // type and size at all.
    if (atom->size < sizeof(LV2_Atom_Vector_Body)) {
        return nullptr;
    }
    const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(atom);
    if (vector->body.child_type != floatType || vector->body.child_size != sizeof(float)) {
        return nullptr;
    }
    // Whole floats only: an atom of 24 bytes has 8 of vector header and so 4 floats, and spare
    // bytes at the end are dropped.
    count = (atom->size - sizeof(LV2_Atom_Vector_Body)) / sizeof(float);
    return reinterpret_cast<const float*>(&vector->body + 1);
}

}  // namespace

// False means the atom is not a display object that lies within `size` bytes, and the snapshot is
// then untouched. The test of `size` against an object's header comes first, so that the atom's
// fields can be read and the later subtraction cannot wrap.
bool DisplayReader::read(const LV2_Atom* atom, std::uint32_t size) noexcept {
    if (atom == nullptr || size < sizeof(LV2_Atom_Object) || atom->type != urids_.atomObject ||
        atom->size > size - sizeof(LV2_Atom) || atom->size < sizeof(LV2_Atom_Object_Body)) {
        return false;
    }
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype != urids_.display) {
        return false;
    }
    DisplaySnapshot& s = snapshot_;
    // Both are kept until the walk is over, as the columns can be placed only with the channel
    // count and generation of the same message, and those may come after them. -1 stands for no
    // first column received.
    std::int32_t overviewFirst = -1;
    const LV2_Atom* overview = nullptr;
    LV2_ATOM_OBJECT_FOREACH(object, property) {
        if (!propertyFits(object, property)) {
            // The properties before this one stay applied, and the message still counts as read.
            break;
        }
        const LV2_Atom& value = property->value;
        const LV2_URID key = property->key;
        const void* body = LV2_ATOM_BODY_CONST(&value);
        // A value of another type or size leaves `out` as it was. The body is copied out with
        // memcpy rather than read through a cast pointer.
        auto intValue = [&](std::int32_t& out) {
            if (value.type == urids_.atomInt && value.size == sizeof(std::int32_t)) {
                std::memcpy(&out, body, sizeof(out));
            }
        };
        auto boolValue = [&](bool& out) {
            if (value.type == urids_.atomBool && value.size == sizeof(std::int32_t)) {
                std::int32_t b = 0;
                std::memcpy(&b, body, sizeof(b));
                out = b != 0;
            }
        };
        // Starts at 0 for each property, so an action or generation value of the wrong type is
        // taken as 0, whereas the fields handed to intValue directly keep their old value.
        std::int32_t number = 0;
        if (key == urids_.serial && value.type == urids_.atomLong && value.size == sizeof(std::int64_t)) {
            std::int64_t serial = 0;
            std::memcpy(&serial, body, sizeof(serial));
            s.serial = static_cast<std::uint64_t>(serial);
        } else if (key == urids_.sampleRate && value.type == urids_.atomDouble &&
                   value.size == sizeof(double)) {
            std::memcpy(&s.sampleRate, body, sizeof(double));
        } else if (key == urids_.loopLength) {
            intValue(s.loopLength);
        } else if (key == urids_.loopFrames) {
            intValue(s.loopFrames);
        } else if (key == urids_.playPos) {
            intValue(s.playPos);
        } else if (key == urids_.markPos) {
            intValue(s.markPos);
        } else if (key == urids_.channels) {
            intValue(s.channels);
            // Anything but 2 counts as mono. readOverview divides by a number made from this and
            // indexes the overview with it, so it must not stay at 0 or go above 2.
            s.channels = s.channels == 2 ? 2 : 1;
        } else if (key == urids_.reverse) {
            boolValue(s.reverse);
        } else if (key == urids_.octaveDown) {
            boolValue(s.octaveDown);
        } else if (key == urids_.recording) {
            boolValue(s.recording);
        } else if (key == urids_.recordGain && value.type == urids_.atomFloat &&
                   value.size == sizeof(float)) {
            std::memcpy(&s.recordGain, body, sizeof(float));
        } else if (key == urids_.values) {
            std::uint32_t count = 0;
            if (const float* values = floats(&value, urids_.atomFloat, count)) {
                // Values beyond kDisplayParameters are ignored. A shorter vector replaces only the
                // first ones, and parameterCount tells how many are from this message.
                s.parameterCount =
                    static_cast<std::int32_t>(std::min<std::uint32_t>(count, kDisplayParameters));
                std::copy_n(values, s.parameterCount, s.values);
            }
        } else if (key == urids_.actionSequence) {
            intValue(number);
            s.action.sequence = static_cast<std::uint32_t>(number);
        } else if (key == urids_.actionSource) {
            intValue(number);
            s.action.source = number == 1 ? DisplayAction::Source::editor : DisplayAction::Source::host;
        } else if (key == urids_.actionMessage) {
            intValue(number);
            // The same packing as in readPress, with the status in bits 16 to 23 and a data byte
            // in each of the two lower bytes.
            s.action.message = {static_cast<std::uint8_t>(number >> 16),
                                static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
        } else if (key == urids_.actionOutcome) {
            intValue(number);
            // The number is checked before the cast, so that no outcome outside the enum gets into
            // the snapshot.
            s.action.outcome = number >= 0 && number <= static_cast<std::int32_t>(ActionOutcome::failed)
                                   ? static_cast<ActionOutcome>(number)
                                   : ActionOutcome::none;
        } else if (key == urids_.actionText && value.type == urids_.atomString) {
            // The body is the text with its terminator; a text without one is cut at the atom's end.
            const std::size_t length = std::min<std::size_t>(
                strnlen(static_cast<const char*>(body), value.size), kActionTextSize - 1);
            // The length is at most kActionTextSize - 1, which leaves room for the terminator
            // written next.
            std::memcpy(s.action.text, body, length);
            s.action.text[length] = '\0';
        } else if (key == urids_.loopGeneration) {
            intValue(number);
            if (static_cast<std::uint32_t>(number) != s.loopGeneration) {
                // A rewritten loop: every column is stale until it comes again.
                s.loopGeneration = static_cast<std::uint32_t>(number);
                // The columns of this same message are not lost by this: readOverview runs after
                // the walk and marks them current again.
                std::fill(std::begin(s.columnCurrent), std::end(s.columnCurrent), false);
            }
        } else if (key == urids_.currentColumns) {
            intValue(s.currentColumns);
        } else if (key == urids_.overviewFirst) {
            intValue(overviewFirst);
        } else if (key == urids_.overview) {
            overview = &value;
        }
    }
    if (overview != nullptr && overviewFirst >= 0) {
        readOverview(overviewFirst, reinterpret_cast<const LV2_Atom_Vector*>(overview));
    }
    // This has to follow readOverview, so that the copy includes the columns that have just come.
    if (s.channels == 1) {
        // Channel 1 of a mono loop repeats channel 0, as in the core's snapshot.
        s.overview[1] = s.overview[0];
    }
    ++messages_;
    return true;
}

// Expects `first` to be 0 or more, which read has checked. For each column the vector holds a
// minimum and a maximum per channel, channel 0 first.
void DisplayReader::readOverview(std::int32_t first, const LV2_Atom_Vector* vector) noexcept {
    std::uint32_t count = 0;
    const float* row = floats(&vector->atom, urids_.atomFloat, count);
    const std::int32_t channels = snapshot_.channels;
    // 2 floats for mono and 4 for stereo: in stereo, column 3 of the row starts at float 12, and
    // channel 1 has its minimum at 14 and maximum at 15.
    const auto perColumn = static_cast<std::uint32_t>(channels) * 2;
    if (row == nullptr) {
        return;
    }
    // Limited by what came and by the room after `first`. 42 stereo floats make 10 columns, the
    // odd 2 being ignored; a `first` at or past kOverviewColumns leaves no room, so the loop does
    // not run.
    const std::int32_t columns = std::min(static_cast<std::int32_t>(count / perColumn),
                                          kOverviewColumns - std::min(first, kOverviewColumns));
    for (std::int32_t i = 0; i < columns; ++i) {
        const std::int32_t c = first + i;
        // A NaN as channel 0's minimum marks a column without current data. Its old minimum and
        // maximum stay in place, and only the flag says that they are stale.
        if (std::isnan(row[i * perColumn])) {
            snapshot_.columnCurrent[c] = false;
            continue;
        }
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            snapshot_.overview[ch].min[c] = row[i * perColumn + ch * 2];
            snapshot_.overview[ch].max[c] = row[i * perColumn + ch * 2 + 1];
        }
        snapshot_.columnCurrent[c] = true;
    }
}

}  // namespace vornelio::lv2display
