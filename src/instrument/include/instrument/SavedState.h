// The instrument's state as a session stores it: the three parameter values and the loop (content,
// positions, direction, octave switch), in one versioned little-endian byte format that every front-end
// with session state writes and reads alike (the LV2 plug-in to a file of the session, the CLAP plug-in to
// the host's stream).
//
// Layout, version 2 (all fields little-endian; u32 unsigned, f32 IEEE single precision):
//   offset  size  field
//        0     8  magic "VRNLLOOP"
//        8     4  u32 format version (2)
//       12     4  u32 header size in bytes (60): where the content starts
//       16     4  u32 flags: bit 0 reverse, bit 1 octave switch down; other bits 0
//       20     4  u32 channels the loop was played with (1 or 2)
//       24     4  u32 loop length in elements (1 to kMaxSavedLoopLength)
//       28     4  u32 play position (below the length)
//       32     4  u32 mark position (below the length)
//       36    12  f32 Feedback, Loop Mix, Dry Mix
//       48     4  u32 Length in: 0 Seconds, 1 Bars
//       52     4  u32 Control channel: 0 Omni, 1 to 16
//       56     4  u32 Free length: 0 off, 1 on
//       60  4 x n  f32 the loop's n elements
//   60 + 4n     4  u32 CRC-32 (IEEE 802.3, as zlib computes it) of every byte before it
//
// Version 1 is the same without the three settings (a header of 48 bytes, the content from offset 48);
// it still loads, with the settings at their defaults. The loop's length counts elements whatever rate it
// was recorded at: loaded at another rate, its samples play at that rate.
//
// A reader refuses anything it cannot vouch for (another magic, a later version, a length or position out
// of range, a size that does not add up, a checksum that does not match) and then changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "loop/LoopImage.h"
#include "loop/MusicalTime.h"
#include "programs/ProgramBank.h"

namespace vornelio {

inline constexpr std::uint32_t kSavedStateVersion = 2;
inline constexpr std::size_t kSavedStateHeaderSize = 60;
inline constexpr std::size_t kSavedStateV1HeaderSize = 48;
// The longest loop a state may hold: as long as the octave stretch ever makes one (2^24 elements).
inline constexpr std::uint32_t kMaxSavedLoopLength = 1u << 24;
// The size of the largest valid state, for readers that gather a stream before decoding it.
inline constexpr std::size_t kMaxSavedStateSize =
    kSavedStateHeaderSize + 4 * std::size_t{kMaxSavedLoopLength} + 4;

enum class StateError {
    none,
    tooShort,      // fewer bytes than a header
    notOurs,       // another magic
    newerVersion,  // written by a later version of the instrument
    badHeader,     // a header size, flags, channel count or setting this version does not know
    badLength,     // a loop length of 0 or above the limit
    badPosition,   // a position outside the loop
    sizeMismatch,  // the bytes do not match the header's length
    badChecksum,   // the bytes were changed or cut
    noMemory,
};

// A sentence that says what was wrong, for a log line.
const char* describe(StateError error) noexcept;

struct SavedState {
    ParameterValues parameters{0.95f, 1.0f, 0.0f};
    MusicalSettings settings;  // the defaults for a state of version 1
    std::unique_ptr<LoopImage> loop;
};

// The bytes of a state. Empty if the memory cannot be had. Control thread.
std::vector<std::uint8_t> encodeSavedState(const LoopImage& loop, const ParameterValues& parameters,
                                           const MusicalSettings& settings = {}) noexcept;

// Reads a state. On success `out` holds it and the answer is StateError::none; otherwise `out` is left
// as it was. Control thread.
StateError decodeSavedState(std::span<const std::uint8_t> bytes, SavedState& out) noexcept;

}  // namespace vornelio
