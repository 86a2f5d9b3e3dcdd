// The saved state's byte format: a round trip, the layout pinned byte by byte, and every kind of bad
// input refused without changing what the reader was given.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "instrument/SavedState.h"

namespace vornelio {
namespace {

LoopImage smallLoop() {
    LoopImage image;
    image.content = SampleBuffer::zeros(3);
    image.content[0] = 1.5f;
    image.content[1] = -0.0f;
    image.content[2] = std::numeric_limits<float>::quiet_NaN();
    image.channels = 2;
    image.playPos = 2;
    image.markPos = 1;
    image.reverse = true;
    image.octaveDown = false;
    return image;
}

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The checksum a writer of the format computes: the standard CRC-32 (the one zlib and PNG use).
std::uint32_t referenceCrc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void reseal(std::vector<std::uint8_t>& bytes) {
    putU32(bytes, bytes.size() - 4, referenceCrc(bytes.data(), bytes.size() - 4));
}

TEST(SavedState, LaysOutTheFieldsLittleEndian) {
    const std::vector<std::uint8_t> bytes = encodeSavedState(smallLoop(), {0.5f, 1.0f, 0.25f});
    ASSERT_EQ(bytes.size(), 48u + 12u + 4u);
    EXPECT_EQ(std::memcmp(bytes.data(), "VRNLLOOP", 8), 0);
    EXPECT_EQ(u32At(bytes, 8), 1u);
    EXPECT_EQ(u32At(bytes, 12), 48u);
    EXPECT_EQ(u32At(bytes, 16), 1u) << "reverse on, octave off";
    EXPECT_EQ(u32At(bytes, 20), 2u);
    EXPECT_EQ(u32At(bytes, 24), 3u);
    EXPECT_EQ(u32At(bytes, 28), 2u);
    EXPECT_EQ(u32At(bytes, 32), 1u);
    EXPECT_EQ(u32At(bytes, 36), std::bit_cast<std::uint32_t>(0.5f));
    EXPECT_EQ(u32At(bytes, 44), std::bit_cast<std::uint32_t>(0.25f));
    EXPECT_EQ(u32At(bytes, 48), std::bit_cast<std::uint32_t>(1.5f));
    EXPECT_EQ(u32At(bytes, 52), 0x80000000u);
    EXPECT_EQ(u32At(bytes, 60), referenceCrc(bytes.data(), 60));
    // The CRC of the standard check string, so that the checksum is the one other tools compute.
    EXPECT_EQ(referenceCrc(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xCBF43926u);
}

TEST(SavedState, ComesBackBitForBit) {
    const LoopImage original = smallLoop();
    const std::vector<std::uint8_t> bytes = encodeSavedState(original, {0.5f, 1.0f, 0.25f});
    SavedState state;
    ASSERT_EQ(decodeSavedState(bytes, state), StateError::none);
    ASSERT_NE(state.loop, nullptr);
    EXPECT_EQ(state.loop->length(), 3);
    EXPECT_EQ(std::memcmp(state.loop->content.data(), original.content.data(), 12), 0);
    EXPECT_EQ(state.loop->channels, 2);
    EXPECT_EQ(state.loop->playPos, 2);
    EXPECT_EQ(state.loop->markPos, 1);
    EXPECT_TRUE(state.loop->reverse);
    EXPECT_FALSE(state.loop->octaveDown);
    EXPECT_EQ(state.parameters.feedback, 0.5f);
    EXPECT_EQ(state.parameters.dryMix, 0.25f);
    EXPECT_TRUE(state.loop->isPlayable());
}

TEST(SavedState, RefusesWhatItCannotVouchFor) {
    const std::vector<std::uint8_t> good = encodeSavedState(smallLoop(), {0.5f, 1.0f, 0.25f});
    struct Case {
        const char* what;
        void (*spoil)(std::vector<std::uint8_t>&);
        StateError expected;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }, StateError::tooShort},
        {"header only", [](auto& b) { b.resize(40); }, StateError::tooShort},
        {"another magic", [](auto& b) { b[0] = 'X'; }, StateError::notOurs},
        {"a later version", [](auto& b) { putU32(b, 8, 2); }, StateError::newerVersion},
        {"version 0", [](auto& b) { putU32(b, 8, 0); }, StateError::badHeader},
        {"another header size", [](auto& b) { putU32(b, 12, 52); }, StateError::badHeader},
        {"an unknown flag", [](auto& b) { putU32(b, 16, 4); }, StateError::badHeader},
        {"three channels", [](auto& b) { putU32(b, 20, 3); }, StateError::badHeader},
        {"length 0", [](auto& b) { putU32(b, 24, 0); }, StateError::badLength},
        {"length past the limit", [](auto& b) { putU32(b, 24, (1u << 24) + 1); }, StateError::badLength},
        {"length larger than the content", [](auto& b) { putU32(b, 24, 4); }, StateError::sizeMismatch},
        {"cut by one byte", [](auto& b) { b.pop_back(); }, StateError::sizeMismatch},
        {"a byte more", [](auto& b) { b.push_back(0); }, StateError::sizeMismatch},
        {"a changed sample", [](auto& b) { b[50] ^= 1; }, StateError::badChecksum},
        {"a changed checksum", [](auto& b) { b.back() ^= 0x80; }, StateError::badChecksum},
        {"play position at the length",
         [](auto& b) {
             putU32(b, 28, 3);
             reseal(b);
         },
         StateError::badPosition},
        {"mark position far outside",
         [](auto& b) {
             putU32(b, 32, 0xFFFFFFFFu);
             reseal(b);
         },
         StateError::badPosition},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.spoil(bytes);
        SavedState state;
        state.parameters = {0.1f, 0.2f, 0.3f};
        EXPECT_EQ(decodeSavedState(bytes, state), c.expected) << c.what;
        EXPECT_EQ(state.loop, nullptr) << c.what;
        EXPECT_EQ(state.parameters.feedback, 0.1f) << c.what;
        EXPECT_NE(std::string(describe(c.expected)), "") << c.what;
    }
}

}  // namespace
}  // namespace vornelio
