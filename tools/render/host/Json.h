// The pieces of the tool's JSON output: --json writes the summary, --info and --list as one object each.
#pragma once

#include <string>

namespace render {

// A JSON string with its quotes, control characters escaped.
std::string jsonText(const std::string& text);
// A number as JSON writes it, null when it is not finite.
std::string jsonNumber(double value);

}  // namespace render
