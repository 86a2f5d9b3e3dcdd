/*
 * Turns the current display snapshot into one timestamped LV2 object per write() and remembers
 * which waveform columns the UI already holds. write() first drops that memory if the loop
 * generation or channel count differs from the last one sent, then forges the scalars, then spends
 * the remaining room on a single run of columns chosen through needsSending(). The record of sent
 * columns is updated only after the whole object fitted, so a failed message leaves its columns
 * waiting. The caller fills snapshot() before each write().
 */
#include "lv2display/DisplayWriter.h"

#include <algorithm>
#include <cstring>

#include "lv2/atom/forge.h"

namespace vornelio::lv2display {

namespace {

// The bytes of an object property holding a vector of `floats` floats: key and context, the vector's
// atom header, its child size and type, the floats, padded to 8.
constexpr std::uint32_t vectorPropertyBytes(std::uint32_t floats) noexcept {
    // Three floats take 12 bytes, padded to 16, so 24 + 16 = 40 in all; an empty vector still
    // costs 24, which write() uses as the fixed part of its sum.
    return 8 + 8 + 8 + ((floats * 4 + 7) & ~7u);
}
// The bytes of an Int property.
constexpr std::uint32_t kIntPropertyBytes = 8 + 8 + 8;

}  // namespace

// The old sentMin_ and sentMax_ may stay, because needsSending() looks at sent_ first and never
// compares values for a column whose flag is false.
void DisplayWriter::resendAll() noexcept { std::fill(std::begin(sent_), std::end(sent_), false); }

bool DisplayWriter::needsSending(std::int32_t c) const noexcept {
    // A column that is being rebuilt does not count as waiting, even if it was never sent; it
    // starts to count once it is current.
    if (!snapshot_.columnCurrent[c]) {
        return false;
    }
    if (!sent_[c]) {
        return true;
    }
    for (std::int32_t ch = 0; ch < sentChannels_; ++ch) {
        if (snapshot_.overview[ch].min[c] != sentMin_[ch][c] ||
            snapshot_.overview[ch].max[c] != sentMax_[ch][c]) {
            return true;
        }
    }
    return false;
}

// This compares with the record of the last write(): a new loop generation or channel count clears
// sent_ only inside write(), so the count does not reflect it before then.
std::int32_t DisplayWriter::unsentColumns() const noexcept {
    std::int32_t n = 0;
    for (std::int32_t c = 0; c < kOverviewColumns; ++c) {
        n += needsSending(c) ? 1 : 0;
    }
    return n;
}

std::uint32_t DisplayWriter::write(void* buffer, std::uint32_t room) noexcept {
    const DisplaySnapshot& s = snapshot_;
    // Whatever count the snapshot holds, channels is 1 or 2, which keeps the indexes into the
    // two-row sentMin_ and sentMax_ in range.
    const std::int32_t channels = s.channels == 2 ? 2 : 1;
    // A rewritten loop or another channel count: the UI's columns are stale, every one goes again.
    if (s.loopGeneration != sentGeneration_ || channels != sentChannels_) {
        resendAll();
        sentGeneration_ = s.loopGeneration;
        sentChannels_ = channels;
    }

    LV2_Atom_Forge forge;
    // The types are set by hand from the URIDs mapped earlier, because lv2_atom_forge_init() would
    // call the host's map on the audio thread. Types not set here stay 0, so writing another kind
    // of atom needs its line below.
    std::memset(&forge, 0, sizeof(forge));
    forge.Bool = urids_.atomBool;
    forge.Double = urids_.atomDouble;
    forge.Float = urids_.atomFloat;
    forge.Int = urids_.atomInt;
    forge.Long = urids_.atomLong;
    forge.String = urids_.atomString;
    forge.Vector = urids_.atomVector;
    forge.Object = urids_.atomObject;
    forge.Sequence = urids_.atomSequence;
    lv2_atom_forge_set_buffer(&forge, static_cast<std::uint8_t*>(buffer), room);

    // Every write below either fits or returns 0; the caller counts nothing of a message that failed, so
    // a partial one is never seen.
    bool fits = lv2_atom_forge_frame_time(&forge, 0) != 0;
    LV2_Atom_Forge_Frame object{};
    fits = fits && lv2_atom_forge_object(&forge, &object, 0, urids_.display) != 0;
    // Once fits is false the && skips each later write, so a small property cannot slip in after a
    // larger one that failed.
    auto intProperty = [&](LV2_URID key, std::int32_t value) {
        fits = fits && lv2_atom_forge_key(&forge, key) != 0 && lv2_atom_forge_int(&forge, value) != 0;
    };
    auto boolProperty = [&](LV2_URID key, bool value) {
        fits = fits && lv2_atom_forge_key(&forge, key) != 0 && lv2_atom_forge_bool(&forge, value) != 0;
    };
    fits = fits && lv2_atom_forge_key(&forge, urids_.serial) != 0 &&
           lv2_atom_forge_long(&forge, static_cast<std::int64_t>(s.serial)) != 0;
    fits = fits && lv2_atom_forge_key(&forge, urids_.sampleRate) != 0 &&
           lv2_atom_forge_double(&forge, s.sampleRate) != 0;
    intProperty(urids_.loopLength, s.loopLength);
    intProperty(urids_.loopFrames, s.loopFrames);
    intProperty(urids_.playPos, s.playPos);
    intProperty(urids_.markPos, s.markPos);
    intProperty(urids_.channels, channels);
    boolProperty(urids_.reverse, s.reverse);
    boolProperty(urids_.octaveDown, s.octaveDown);
    boolProperty(urids_.recording, s.recording);
    fits = fits && lv2_atom_forge_key(&forge, urids_.recordGain) != 0 &&
           lv2_atom_forge_float(&forge, s.recordGain) != 0;
    // A negative count would turn into a huge unsigned one in the cast below.
    const std::int32_t parameters = std::clamp(s.parameterCount, 0, kDisplayParameters);
    fits = fits && lv2_atom_forge_key(&forge, urids_.values) != 0 &&
           lv2_atom_forge_vector(&forge, sizeof(float), urids_.atomFloat,
                                 static_cast<std::uint32_t>(parameters), s.values) != 0;

    const DisplayAction& a = s.action;
    intProperty(urids_.actionSequence, static_cast<std::int32_t>(a.sequence));
    intProperty(urids_.actionSource, a.source == DisplayAction::Source::editor ? 1 : 0);
    // Note-on 0x90 with data 60 and 100 becomes 0x903C64.
    intProperty(urids_.actionMessage, a.message.status << 16 | a.message.data1 << 8 | a.message.data2);
    intProperty(urids_.actionOutcome, static_cast<std::int32_t>(a.outcome));
    // The bound keeps the scan inside the array even if the text has no terminator; the forge adds
    // its own.
    const std::size_t textLength = strnlen(a.text, sizeof(a.text) - 1);
    fits = fits && lv2_atom_forge_key(&forge, urids_.actionText) != 0 &&
           lv2_atom_forge_string(&forge, a.text, static_cast<std::uint32_t>(textLength)) != 0;
    intProperty(urids_.loopGeneration, static_cast<std::int32_t>(s.loopGeneration));
    intProperty(urids_.currentColumns, s.currentColumns);
    if (!fits) {
        return 0;
    }

    // One stretch of columns, from the first that waits up to the last (or as far as the bytes last);
    // a column inside it that is not current goes as NaN, which the UI takes as "not current".
    const std::uint32_t perColumn = static_cast<std::uint32_t>(channels) * 2;
    const std::uint32_t used = forge.offset;
    const std::uint32_t fixed = kIntPropertyBytes + vectorPropertyBytes(0);
    // The comparison comes first because the unsigned subtraction would wrap. With room 4096, used
    // 448 and two channels, 4096 - 448 - 48 leaves 3600 bytes, at 16 a column 225 columns. A
    // column is 8 or 16 bytes, so the vector needs no padding beyond this sum.
    const std::uint32_t columnRoom = room > used + fixed ? (room - used - fixed) / (perColumn * 4) : 0;
    std::int32_t first = -1, last = -1;
    for (std::int32_t c = 0; c < kOverviewColumns; ++c) {
        if (needsSending(c)) {
            first = first < 0 ? c : first;
            last = c;
        }
    }
    std::int32_t count = 0;
    if (first >= 0 && columnRoom > 0) {
        // If only columns 10 and 14 wait, all five from 10 to 14 go, since the message has just
        // one first index. What exceeds columnRoom stays unsent and is found again by the next
        // write().
        count = std::min(last - first + 1, static_cast<std::int32_t>(columnRoom));
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t c = first + i;
            const bool current = s.columnCurrent[c];
            for (std::int32_t ch = 0; ch < channels; ++ch) {
                // Values are interleaved by column, then channel: in stereo, column i = 2 of the
                // second channel has its minimum at 2 * 4 + 2 = 10 and its maximum at 11.
                row_[i * perColumn + ch * 2] = current ? s.overview[ch].min[c] : kNotCurrent;
                row_[i * perColumn + ch * 2 + 1] = current ? s.overview[ch].max[c] : kNotCurrent;
            }
        }
        intProperty(urids_.overviewFirst, first);
        fits = fits && lv2_atom_forge_key(&forge, urids_.overview) != 0 &&
               lv2_atom_forge_vector(&forge, sizeof(float), urids_.atomFloat,
                                     static_cast<std::uint32_t>(count) * perColumn, row_) != 0;
    }
    lv2_atom_forge_pop(&forge, &object);
    if (!fits) {
        return 0;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t c = first + i;
        // A column that went out as NaN is recorded as not sent, so it goes again as soon as it is
        // current.
        sent_[c] = s.columnCurrent[c];
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            sentMin_[ch][c] = s.overview[ch].min[c];
            sentMax_[ch][c] = s.overview[ch].max[c];
        }
    }
    // The offset counts from the frame time at the start of the buffer; padding to 8 lets the next
    // event begin aligned.
    return static_cast<std::uint32_t>(lv2_atom_pad_size(forge.offset));
}

}  // namespace vornelio::lv2display
