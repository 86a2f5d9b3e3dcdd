// The failures the tool reports to its user: a clear, one-line message about bad input, a module it
// cannot host, or a file it cannot write (exit code 1), or about the command line itself (exit code 2).
// Anything else escaping is a fault of the tool.
#pragma once

#include <stdexcept>
#include <string>

namespace render {

class RenderError : public std::runtime_error {
public:
    explicit RenderError(const std::string& message) : std::runtime_error(message) {}
};

// A command line that cannot mean a render: a value out of range, options that exclude each other.
class UsageError : public RenderError {
public:
    explicit UsageError(const std::string& message) : RenderError(message) {}
};

}  // namespace render
