// The command line's options of musical time: the tempo and meter used where the JACK transport gives
// none (named as the render tool names them), and the three settings of the instrument.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "instrument/InstrumentCore.h"

namespace live {

struct MusicalOptions {
    double tempo = 120.0;               // quarter notes a minute
    std::string timeSignature = "4/4";  // N/D
    std::string lengthIn = "seconds";
    std::string controlChannel = "omni";
    bool freeLength = false;
};

void describeMusicalOptions(CLI::App& app, MusicalOptions& options);

// Sets the instrument's settings and answers the tempo and meter of the command line. Throws LiveError
// with the line the user should read for a value that means nothing.
vornelio::HostTime applyMusicalOptions(const MusicalOptions& options, vornelio::InstrumentCore& core);

}  // namespace live
