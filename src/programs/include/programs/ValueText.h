// The fixed-width text that shows a parameter's value to the host: eight characters and a terminator.
#pragma once

#include <string>

namespace vornelio {

// Characters in a value text; the buffer needs one byte more for the terminator.
inline constexpr int kValueTextLength = 8;

// Writes the value as exactly kValueTextLength characters and a terminator into text, which must hold at
// least kValueTextLength + 1 bytes. The text is an optional minus sign, the integer digits, a point that is
// always present and as many fraction digits as fill the eight; digits are truncated, never rounded up.
// Values whose integer part does not fit (7 digits for a value that is not negative, 6 for a negative
// one) and the infinities give " Huge!  "; NaN gives "  NaN   ". Every call writes all nine bytes, so the
// buffer's earlier content never shows. Keeps no state; safe to call from any thread.
void float2string(float value, char* text);

// The same text as a string of kValueTextLength characters.
std::string valueText(float value);

}  // namespace vornelio
