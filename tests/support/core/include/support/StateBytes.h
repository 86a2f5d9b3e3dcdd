// The saved state's bytes as a writer of the format makes them by hand: the standard CRC-32 and the
// older layout of version 1, for tests that feed a front-end a state from an earlier version.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace harness {

// The checksum a writer of the format computes: the standard CRC-32 (the one zlib and PNG use).
inline std::uint32_t referenceCrc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

inline void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Writes the checksum over every byte before it again.
inline void reseal(std::vector<std::uint8_t>& bytes) {
    putU32(bytes, bytes.size() - 4, referenceCrc(bytes.data(), bytes.size() - 4));
}

// The bytes a writer of version 1 made of a state of version 2: the header without the three settings.
inline std::vector<std::uint8_t> versionOne(const std::vector<std::uint8_t>& version2) {
    std::vector<std::uint8_t> bytes = version2;
    bytes.erase(bytes.begin() + 48, bytes.begin() + 60);
    putU32(bytes, 8, 1);
    putU32(bytes, 12, 48);
    reseal(bytes);
    return bytes;
}

}  // namespace harness
