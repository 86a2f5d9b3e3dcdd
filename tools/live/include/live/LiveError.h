// The one kind of failure vornelio-live reports to its user: one clear line about a bad option, a file
// it may not write, or a JACK server it cannot reach. Anything else escaping is a fault of the program.
#pragma once

#include <stdexcept>
#include <string>

namespace live {

class LiveError : public std::runtime_error {
public:
    explicit LiveError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace live
