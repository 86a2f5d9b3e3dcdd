#include "programs/ValueText.h"

#include <cmath>
#include <cstring>

namespace vornelio {
namespace {

constexpr char kHugeText[] = " Huge!  ";
constexpr char kNotANumberText[] = "  NaN   ";
static_assert(sizeof(kHugeText) == kValueTextLength + 1);
static_assert(sizeof(kNotANumberText) == kValueTextLength + 1);

// Largest magnitudes whose integer part still fits: seven digits for a value that is not negative, six
// after a minus sign. Anything larger would lose its leading digit and show a plainly wrong number.
constexpr double kPositiveLimit = 10000000.0;
constexpr double kNegativeLimit = 1000000.0;

// 10^n for the fraction digits; every one of these is exact in double precision.
constexpr double kPowersOfTen[] = {1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0, 1000000.0};

// Each step multiplies the remainder by the double nearest to 0.1 rather than dividing by ten: this is
// what fixes the exact digits the text shows, and it must not be "improved" into a division.
constexpr double kTenth = 0.1;

char digitOf(double remainder) {
    return static_cast<char>('0' + static_cast<int>(std::fmod(remainder, 10.0)));
}

}  // namespace

void float2string(float value, char* text) {
    if (std::isnan(value)) {
        std::memcpy(text, kNotANumberText, sizeof(kNotANumberText));
        return;
    }

    double d = value;
    const bool negative = value < 0.0f;  // negative zero is not negative
    int count = 0;
    if (negative) {
        d = -d;
        count = 1;
    }
    if (d >= (negative ? kNegativeLimit : kPositiveLimit)) {  // also catches both infinities
        std::memcpy(text, kHugeText, sizeof(kHugeText));
        return;
    }

    // Integer digits come least significant first; collect them, then lay them out ahead of the point.
    char integerDigits[kValueTextLength];
    int numIntegerDigits = 0;
    double r = std::floor(d);
    integerDigits[numIntegerDigits++] = digitOf(r);
    r = r * kTenth;
    count += 2;  // this digit and the point
    while (r >= 1.0 && count < kValueTextLength) {
        integerDigits[numIntegerDigits++] = digitOf(r);
        r = r * kTenth;
        ++count;
    }

    char result[kValueTextLength + 1];
    int pos = 0;
    if (negative) {
        result[pos++] = '-';
    }
    while (numIntegerDigits > 0) {
        result[pos++] = integerDigits[--numIntegerDigits];
    }
    result[pos++] = '.';

    // Fraction digits, also least significant first: the first one produced is the last character.
    const int numFractionDigits = kValueTextLength - count;
    double f = std::fmod(d, 1.0) * kPowersOfTen[numFractionDigits];
    for (int i = kValueTextLength - 1; i >= pos; --i) {
        if (f <= 0.0) {
            result[i] = '0';
        } else {
            result[i] = digitOf(f);
            f = f * kTenth;
        }
    }
    result[kValueTextLength] = '\0';

    std::memcpy(text, result, sizeof(result));
}

std::string valueText(float value) {
    char text[kValueTextLength + 1];
    float2string(value, text);
    return std::string(text, kValueTextLength);
}

}  // namespace vornelio
