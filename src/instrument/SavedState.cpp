/*
 * Packs a loop, its parameters and the musical settings into one block of bytes and reads such a
 * block back. The block is a header of little-endian words, the samples as 32-bit floats, and a
 * CRC-32 of everything before it. encodeSavedState writes the current version only, while
 * decodeSavedState also takes version 1, whose header has no settings. Decoding runs through its
 * checks from the cheapest to the checksum, and builds the loop only once they have passed. The
 * word helpers fix the byte order, so both directions must agree on the same offsets.
 */
#include "instrument/SavedState.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace vornelio {

namespace {

constexpr std::uint8_t kMagic[8] = {'V', 'R', 'N', 'L', 'L', 'O', 'O', 'P'};
constexpr std::uint32_t kReverseFlag = 1;
constexpr std::uint32_t kOctaveDownFlag = 2;
// The decoder refuses a state with any flag outside this mask, so a new flag has to be added here
// too.
constexpr std::uint32_t kKnownFlags = kReverseFlag | kOctaveDownFlag;

// CRC-32 eight bytes at a time ("slicing by eight"): table k gives the remainder of a byte followed by
// k zero bytes, so eight lookups fold in eight bytes at once. A state holds megabytes of samples, and a
// byte at a time would make the checksum most of a save's cost.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 is the bit-by-bit remainder of each byte, with the reflected CRC-32 polynomial. It must
// be complete before the second pass, which looks up arbitrary bytes in it to append one more zero
// byte per table.
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        tables[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k) {
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
        }
    }
    return tables;
}
constexpr CrcTables kCrcTables = makeCrcTables();

// Starts from all ones and inverts at the end, as the standard CRC-32 does; an empty span gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        // The running remainder is folded into the first four bytes, joined low byte first on any
        // machine. The first byte has seven more after it and so uses table 7, the last has none
        // and uses table 0.
        const std::uint32_t low = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                       std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        c = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF] ^ kCrcTables[5][(low >> 16) & 0xFF] ^
            kCrcTables[4][low >> 24] ^ kCrcTables[3][p[4]] ^ kCrcTables[2][p[5]] ^ kCrcTables[1][p[6]] ^
            kCrcTables[0][p[7]];
    }
    // Takes the bytes left over, at most seven: 20 bytes make two rounds above and four here.
    for (; n > 0; --n, ++p) {
        c = kCrcTables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// Shifts instead of copying memory, so the low byte comes first on any machine: 0x01020304 is
// stored as 04 03 02 01.
void putU32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint32_t getU32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast comes before the shift because a byte would otherwise be promoted to int, where
        // a high byte shifted by 24 can reach the sign bit.
        v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    }
    return v;
}

void putF32(std::uint8_t* at, float v) { putU32(at, std::bit_cast<std::uint32_t>(v)); }
float getF32(const std::uint8_t* at) { return std::bit_cast<float>(getU32(at)); }

}  // namespace

const char* describe(StateError error) noexcept {
    switch (error) {
        case StateError::none: return "the state is sound";
        case StateError::tooShort: return "the state is too short to hold a loop";
        case StateError::notOurs: return "the state was not written by this instrument";
        case StateError::newerVersion: return "the state was written by a newer version of the instrument";
        case StateError::badHeader: return "the state's header is not one this version knows";
        case StateError::badLength: return "the state's loop length is out of range";
        case StateError::badPosition: return "the state's play or mark position lies outside its loop";
        case StateError::sizeMismatch: return "the state's size does not match its loop length";
        case StateError::badChecksum: return "the state's checksum does not match: it was changed or cut";
        case StateError::noMemory: return "there is no memory for the state's loop";
    }
    // Reached only by a value that is none of the cases above.
    return "the state is unreadable";
}

// Gives an empty vector when memory runs out. The function is noexcept, so a bad_alloc that left
// it would end the program.
std::vector<std::uint8_t> encodeSavedState(const LoopImage& loop, const ParameterValues& parameters,
                                           const MusicalSettings& settings) noexcept {
    const std::size_t length = static_cast<std::size_t>(loop.length());
    std::vector<std::uint8_t> bytes;
    try {
        // Header, four bytes per element and four for the checksum: a loop of 1000 elements takes
        // 4004 bytes beyond the header.
        bytes.resize(kSavedStateHeaderSize + 4 * length + 4);
    } catch (const std::bad_alloc&) {
        return {};
    }
    std::uint8_t* p = bytes.data();
    std::memcpy(p, kMagic, sizeof(kMagic));
    putU32(p + 8, kSavedStateVersion);
    putU32(p + 12, kSavedStateHeaderSize);
    putU32(p + 16, (loop.reverse ? kReverseFlag : 0) | (loop.octaveDown ? kOctaveDownFlag : 0));
    putU32(p + 20, static_cast<std::uint32_t>(loop.channels));
    putU32(p + 24, static_cast<std::uint32_t>(length));
    putU32(p + 28, static_cast<std::uint32_t>(loop.playPos));
    putU32(p + 32, static_cast<std::uint32_t>(loop.markPos));
    putF32(p + 36, parameters.feedback);
    putF32(p + 40, parameters.loopMix);
    putF32(p + 44, parameters.dryMix);
    putU32(p + 48, settings.lengthIn == LengthUnit::bars ? 1 : 0);
    putU32(p + 52, static_cast<std::uint32_t>(settings.controlChannel));
    putU32(p + 56, settings.freeLength ? 1 : 0);
    std::uint8_t* content = p + kSavedStateHeaderSize;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(content, loop.content.data(), 4 * length);  // the samples are already laid out so
    } else {
        for (std::size_t i = 0; i < length; ++i) {
            putF32(content + 4 * i, loop.content[static_cast<std::int32_t>(i)]);
        }
    }
    // Has to come last, since the checksum covers the header and samples as they finally stand.
    const std::size_t body = bytes.size() - 4;
    putU32(p + body, crc32(std::span<const std::uint8_t>(p, body)));
    return bytes;
}

StateError decodeSavedState(std::span<const std::uint8_t> bytes, SavedState& out) noexcept {
    // The version is not known yet, so this tests against the version 1 header; the size for the
    // version found is tested below.
    if (bytes.size() < kSavedStateV1HeaderSize + 4) {
        return StateError::tooShort;
    }
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, kMagic, sizeof(kMagic)) != 0) {
        return StateError::notOurs;
    }
    const std::uint32_t version = getU32(p + 8);
    // Tested before the rest of the header, so that a later layout is reported as newer and not as
    // damaged.
    if (version > kSavedStateVersion) {
        return StateError::newerVersion;
    }
    const std::size_t header = version == 1 ? kSavedStateV1HeaderSize : kSavedStateHeaderSize;
    const std::uint32_t flags = getU32(p + 16);
    const std::uint32_t channels = getU32(p + 20);
    // Version 0 would otherwise pass as the current layout. The size is tested again because the
    // settings words below are read only after this.
    if (version == 0 || getU32(p + 12) != header || bytes.size() < header + 4 ||
        (flags & ~kKnownFlags) != 0 || (channels != 1 && channels != 2)) {
        return StateError::badHeader;
    }
    // A version 1 state keeps the defaults set here.
    MusicalSettings settings;
    if (version >= 2) {
        const std::uint32_t lengthIn = getU32(p + 48);
        const std::uint32_t controlChannel = getU32(p + 52);
        const std::uint32_t freeLength = getU32(p + 56);
        // The words are read unsigned, so a negative number shows up as a huge one and fails the
        // same upper bound.
        if (lengthIn > 1 || controlChannel > 16 || freeLength > 1) {
            return StateError::badHeader;
        }
        settings.lengthIn = lengthIn == 1 ? LengthUnit::bars : LengthUnit::seconds;
        settings.controlChannel = static_cast<std::int32_t>(controlChannel);
        settings.freeLength = freeLength == 1;
    }
    const std::uint32_t length = getU32(p + 24);
    if (length == 0 || length > kMaxSavedLoopLength) {
        return StateError::badLength;
    }
    // The size must match exactly, which also keeps the sample copy below inside the bytes.
    if (bytes.size() != header + 4 * std::size_t{length} + 4) {
        return StateError::sizeMismatch;
    }
    const std::size_t body = bytes.size() - 4;
    // Comes before the positions are judged, so a position damaged in storage is reported as a bad
    // checksum.
    if (crc32(bytes.first(body)) != getU32(p + body)) {
        return StateError::badChecksum;
    }
    const std::uint32_t playPos = getU32(p + 28);
    const std::uint32_t markPos = getU32(p + 32);
    // Positions are element indexes: in a loop of 1000 the last valid one is 999.
    if (playPos >= length || markPos >= length) {
        return StateError::badPosition;
    }

    // Lack of memory is answered as an error code here, since an exception could not leave this
    // noexcept function.
    std::unique_ptr<LoopImage> loop(new (std::nothrow) LoopImage());
    if (!loop) {
        return StateError::noMemory;
    }
    loop->content = SampleBuffer::zeros(static_cast<std::int32_t>(length));
    if (!loop->content) {
        return StateError::noMemory;
    }
    const std::uint8_t* content = p + header;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(loop->content.data(), content, 4 * std::size_t{length});
    } else {
        for (std::uint32_t i = 0; i < length; ++i) {
            loop->content[static_cast<std::int32_t>(i)] = getF32(content + 4 * std::size_t{i});
        }
    }
    loop->channels = static_cast<std::int32_t>(channels);
    loop->playPos = static_cast<std::int32_t>(playPos);
    loop->markPos = static_cast<std::int32_t>(markPos);
    loop->reverse = (flags & kReverseFlag) != 0;
    loop->octaveDown = (flags & kOctaveDownFlag) != 0;

    // The first write to out comes after the last possible failure, so on any error the caller's
    // state stays as it was. These three offsets are the same in every version accepted.
    out.parameters = ParameterValues{getF32(p + 36), getF32(p + 40), getF32(p + 44)};
    out.settings = settings;
    out.loop = std::move(loop);
    return StateError::none;
}

}  // namespace vornelio
