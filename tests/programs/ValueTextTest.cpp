#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "programs/ValueText.h"
#include "support/ValueTexts.h"

namespace vornelio {
namespace {

constexpr int kTextBytes = kValueTextLength + 1;
constexpr int kGuard = 8;
constexpr char kSentinel = '\x5A';

// Runs float2string on a buffer with guard bytes on both sides, the text bytes prefilled with fill, and
// checks that nothing outside the nine text bytes was written.
std::string textOf(float value, char fill = '\x7F') {
    char buffer[kGuard + kTextBytes + kGuard];
    std::memset(buffer, kSentinel, sizeof(buffer));
    std::memset(buffer + kGuard, fill, kTextBytes);
    float2string(value, buffer + kGuard);
    for (int i = 0; i < kGuard; ++i) {
        EXPECT_EQ(buffer[i], kSentinel) << "wrote before the buffer, byte " << i;
        EXPECT_EQ(buffer[kGuard + kTextBytes + i], kSentinel) << "wrote past nine bytes, byte " << i;
    }
    EXPECT_EQ(buffer[kGuard + kValueTextLength], '\0') << "no terminator after eight characters";
    return std::string(buffer + kGuard, std::strlen(buffer + kGuard));
}

using WorkedValue = harness::ValueText;

class WorkedValues : public ::testing::TestWithParam<WorkedValue> {};

TEST_P(WorkedValues, GiveTheirExactText) { EXPECT_EQ(textOf(GetParam().value), GetParam().text); }

// The values the host tests check through effGetParamDisplay as well.
INSTANTIATE_TEST_SUITE_P(Table, WorkedValues, ::testing::ValuesIn(harness::kValueTexts));

// Boundaries of the range and the texts of integer values, fractions and tiny magnitudes.
INSTANTIATE_TEST_SUITE_P(
    Edges, WorkedValues,
    ::testing::Values(
        // The largest values whose integer part still fits.
        WorkedValue{-999999.0f, "-999999."},
        WorkedValue{std::nextafter(-1000000.0f, 0.0f), "-999999."},  // -999999.9375
        WorkedValue{1000000.0f, "1000000."}, WorkedValue{-100000.0f, "-100000."},
        // Integer values show zeros after the point.
        WorkedValue{2.0f, "2.000000"}, WorkedValue{100.0f, "100.0000"}, WorkedValue{-42.0f, "-42.0000"},
        WorkedValue{10.0f, "10.00000"},
        // Digits are truncated, never carried up into the integer part.
        WorkedValue{std::nextafter(1.0f, 0.0f), "0.999999"}, WorkedValue{-0.7f, "-0.69999"},
        // Magnitudes below one unit of the last digit show as zero, keeping a minus sign.
        WorkedValue{1e-7f, "0.000000"}, WorkedValue{std::numeric_limits<float>::denorm_min(), "0.000000"},
        WorkedValue{-1e-7f, "-0.00000"}));

// Values whose integer part would not fit, and the infinities, show the over-range text without a sign.
class OverRange : public ::testing::TestWithParam<float> {};

TEST_P(OverRange, ShowsHuge) { EXPECT_EQ(textOf(GetParam()), " Huge!  "); }

INSTANTIATE_TEST_SUITE_P(Values, OverRange,
                         ::testing::Values(10000000.0f, 12345678.0f, 100000000.0f, 1e30f,
                                           std::numeric_limits<float>::max(),
                                           std::numeric_limits<float>::infinity(), -1000000.0f, -1234567.0f,
                                           -9999999.0f, -10000000.0f, -std::numeric_limits<float>::max(),
                                           -std::numeric_limits<float>::infinity()));

TEST(ValueText, NotANumberSaysSoAndShowsNoDigits) {
    const float nans[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::signaling_NaN(), std::bit_cast<float>(0x7FC12345u),
                          std::bit_cast<float>(0xFFFFFFFFu)};
    for (float nan : nans) {
        const std::string text = textOf(nan);
        EXPECT_EQ(text, "  NaN   ") << "bits " << std::hex << std::bit_cast<std::uint32_t>(nan);
    }
}

TEST(ValueText, OldBufferContentNeverShows) {
    const float values[] = {
        0.95f, -0.5f, 0.0f, 1234567.0f, 1e8f, -1e7f, std::numeric_limits<float>::quiet_NaN()};
    for (float value : values) {
        const std::string fromZeros = textOf(value, '\0');
        EXPECT_EQ(textOf(value, 'X'), fromZeros) << value;
        EXPECT_EQ(textOf(value, '\xFF'), fromZeros) << value;
    }
}

// Parses a text back, for the sweep below.
double parse(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Across the whole range: always eight characters, an optional minus, digits, exactly one point, and a
// number that is the value truncated to the digits shown (never above it by more than rounding noise,
// never below it by a whole unit of the last digit).
TEST(ValueText, EveryInRangeValueGivesEightCharactersOfTheTruncatedValue) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        // Random exponent between 2^-30 and 2^24 and random mantissa and sign.
        const std::uint32_t bits = next();
        const std::uint32_t exponent = 97 + (bits >> 8) % 57;
        const float value =
            std::bit_cast<float>((bits & 0x80000000u) | (exponent << 23) | (next() & 0x7FFFFFu));
        const bool negative = value < 0.0f;
        if (std::fabs(value) >= (negative ? 1000000.0f : 10000000.0f)) {
            continue;
        }
        ++checked;
        const std::string text = textOf(value);
        ASSERT_EQ(text.size(), 8u) << value;
        const std::size_t point = text.find('.');
        ASSERT_NE(point, std::string::npos) << text;
        EXPECT_EQ(text.find('.', point + 1), std::string::npos) << text;
        for (std::size_t c = negative ? 1 : 0; c < text.size(); ++c) {
            if (c != point) {
                ASSERT_TRUE(text[c] >= '0' && text[c] <= '9') << value << " -> " << text;
            }
        }
        EXPECT_EQ(text[0] == '-', negative) << text;
        ASSERT_GE(point, negative ? 2u : 1u) << text;

        const double unit = std::pow(10.0, -static_cast<double>(text.size() - 1 - point));
        const double magnitude = std::fabs(static_cast<double>(value));
        const double shown = std::fabs(parse(text));
        EXPECT_LE(shown, magnitude + unit * 1e-6) << value << " -> " << text;
        EXPECT_GT(shown, magnitude - unit * (1.0 + 1e-6)) << value << " -> " << text;
    }
    EXPECT_GT(checked, 100000);
}

}  // namespace
}  // namespace vornelio
