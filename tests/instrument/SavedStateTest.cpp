// The saved state's byte format: a round trip, the layout pinned byte by byte, and every kind of bad
// input refused without changing what the reader was given.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "instrument/SavedState.h"
#include "support/StateBytes.h"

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

using harness::putU32;
using harness::referenceCrc;
using harness::reseal;
using harness::versionOne;

TEST(SavedState, LaysOutTheFieldsLittleEndian) {
    const std::vector<std::uint8_t> bytes =
        encodeSavedState(smallLoop(), {0.5f, 1.0f, 0.25f}, {LengthUnit::bars, 11, true});
    ASSERT_EQ(bytes.size(), 60u + 12u + 4u);
    EXPECT_EQ(std::memcmp(bytes.data(), "VRNLLOOP", 8), 0);
    EXPECT_EQ(u32At(bytes, 8), 2u);
    EXPECT_EQ(u32At(bytes, 12), 60u);
    EXPECT_EQ(u32At(bytes, 16), 1u) << "reverse on, octave off";
    EXPECT_EQ(u32At(bytes, 20), 2u);
    EXPECT_EQ(u32At(bytes, 24), 3u);
    EXPECT_EQ(u32At(bytes, 28), 2u);
    EXPECT_EQ(u32At(bytes, 32), 1u);
    EXPECT_EQ(u32At(bytes, 36), std::bit_cast<std::uint32_t>(0.5f));
    EXPECT_EQ(u32At(bytes, 44), std::bit_cast<std::uint32_t>(0.25f));
    EXPECT_EQ(u32At(bytes, 48), 1u) << "Length in: Bars";
    EXPECT_EQ(u32At(bytes, 52), 11u) << "Control channel 11";
    EXPECT_EQ(u32At(bytes, 56), 1u) << "Free length on";
    EXPECT_EQ(u32At(bytes, 60), std::bit_cast<std::uint32_t>(1.5f));
    EXPECT_EQ(u32At(bytes, 64), 0x80000000u);
    EXPECT_EQ(u32At(bytes, 72), referenceCrc(bytes.data(), 72));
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

TEST(SavedState, VersionOneLoadsWithTheDefaultSettings) {
    const LoopImage original = smallLoop();
    const std::vector<std::uint8_t> bytes =
        versionOne(encodeSavedState(original, {0.5f, 1.0f, 0.25f}, {LengthUnit::bars, 3, true}));
    ASSERT_EQ(bytes.size(), 48u + 12u + 4u);
    SavedState state;
    state.settings = {LengthUnit::bars, 5, true};
    ASSERT_EQ(decodeSavedState(bytes, state), StateError::none);
    ASSERT_NE(state.loop, nullptr);
    EXPECT_EQ(std::memcmp(state.loop->content.data(), original.content.data(), 12), 0);
    EXPECT_EQ(state.loop->playPos, 2);
    EXPECT_EQ(state.parameters.dryMix, 0.25f);
    EXPECT_EQ(state.settings, MusicalSettings{});
    // One element of version 1 is shorter than a header of version 2, and still a state.
    LoopImage one;
    one.content = SampleBuffer::zeros(1);
    EXPECT_EQ(decodeSavedState(versionOne(encodeSavedState(one, {0.5f, 1.0f, 0.25f})), state),
              StateError::none);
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
        {"a later version", [](auto& b) { putU32(b, 8, 3); }, StateError::newerVersion},
        {"version 1 with the header of version 2", [](auto& b) { putU32(b, 8, 1); }, StateError::badHeader},
        {"an unknown length unit", [](auto& b) { putU32(b, 48, 2); }, StateError::badHeader},
        {"control channel 17", [](auto& b) { putU32(b, 52, 17); }, StateError::badHeader},
        {"version 0", [](auto& b) { putU32(b, 8, 0); }, StateError::badHeader},
        {"another header size", [](auto& b) { putU32(b, 12, 52); }, StateError::badHeader},
        {"an unknown flag", [](auto& b) { putU32(b, 16, 4); }, StateError::badHeader},
        {"three channels", [](auto& b) { putU32(b, 20, 3); }, StateError::badHeader},
        {"length 0", [](auto& b) { putU32(b, 24, 0); }, StateError::badLength},
        {"length past the limit", [](auto& b) { putU32(b, 24, (1u << 24) + 1); }, StateError::badLength},
        {"length larger than the content", [](auto& b) { putU32(b, 24, 4); }, StateError::sizeMismatch},
        {"cut by one byte", [](auto& b) { b.pop_back(); }, StateError::sizeMismatch},
        {"a byte more", [](auto& b) { b.push_back(0); }, StateError::sizeMismatch},
        {"a changed sample", [](auto& b) { b[62] ^= 1; }, StateError::badChecksum},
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
