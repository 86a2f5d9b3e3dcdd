// Parameter values and the text a host shows for each: the one table that the value text's unit tests
// and the host tests (effGetParamDisplay after setParameter) both check, so that the two levels cannot
// drift apart.
#pragma once

#include <ostream>

namespace harness {

struct ValueText {
    float value;
    const char* text;
};

// Names the case in test listings.
inline void PrintTo(const ValueText& c, std::ostream* os) { *os << c.value << " -> \"" << c.text << '"'; }

inline constexpr ValueText kValueTexts[] = {
    {0.95f, "0.949999"},        {1.0f, "1.000000"},        {0.0f, "0.000000"},
    {-0.0f, "0.000000"},        {0.5f, "0.500000"},        {0.1f, "0.100000"},
    {0.3f, "0.300000"},         {0.7f, "0.699999"},        {0.9f, "0.899999"},
    {0.99f, "0.990000"},        {2.5f, "2.500000"},        {12.34f, "12.34000"},
    {123.456f, "123.4560"},     {-0.5f, "-0.50000"},       {-1.0f, "-1.00000"},
    {1234567.0f, "1234567."},   {9999999.0f, "9999999."},  {-123456.0f, "-123456."},
    {100000000.0f, " Huge!  "}, {-10000000.0f, " Huge!  "}};

}  // namespace harness
