// What the tool says about a finished render on standard output: a summary for people, or the same
// as one JSON object for scripts.
#pragma once

#include <iosfwd>

#include "RenderSession.h"

namespace render {

void printSummary(std::ostream& out, const RenderReport& report);
void printJson(std::ostream& out, const RenderReport& report);

}  // namespace render
