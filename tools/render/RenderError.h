// The one kind of failure the tool reports to its user: a clear, one-line message about bad input, a
// module it cannot host, or a file it cannot write. Anything else escaping is a fault of the tool.
#pragma once

#include <stdexcept>
#include <string>

namespace render {

class RenderError : public std::runtime_error {
public:
    explicit RenderError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace render
