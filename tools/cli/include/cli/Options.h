// The command-line conventions of the tools, in one place so that they read alike: a time is seconds
// ("90", "1.5") or m:ss(.fff) ("1:30", "1:30.250", h:mm:ss from an hour on); a parameter is NAME=VALUE
// with a value from 0 to 1, several of them after one --param; --version prints "TOOL VERSION"; and a
// wrong command line ends its one error line with "; see --help" and exit code 2.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A command line that is wrong: the tools end with exit code 2 and "; see --help".
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole text as a number, or nothing when it is not one.
std::optional<double> parseNumber(const std::string& text);

// A time in seconds: "90", "1.5", "1:30", "1:30.250" or "1:00:00"; nothing when the text is none of these.
// The seconds after a colon have two digits and stay below 60, and so do the minutes after hours.
std::optional<double> parseTime(const std::string& text);

// A check for a number option that explains itself: "must lie between 0 and 3600, not 4000".
CLI::Validator between(double low, double high);
// A check for a time option that also turns "1:30" into the seconds it means.
CLI::Validator timeBetween(double low, double high);

struct Parameter {
    std::string name;  // a parameter's name, or its index as a number
    float value = 0.0f;
};

// "Dry Mix=0.5": a name and a value from 0 to 1. Throws UsageError naming --param otherwise.
Parameter parseParameter(const std::string& text);

// The arguments as CLI11 takes them (last first), with one change: the words that follow a --param and
// have the form NAME=VALUE each count as a --param, so that `--param A=1 B=2 in.wav` means what the
// help says and in.wav stays the input.
std::vector<std::string> argumentsFor(int argc, char** argv);

// --version, printing "TOOL VERSION".
void addVersion(CLI::App& app, const std::string& tool, const std::string& version);

// "TOOL: error: MESSAGE" on stderr, on one line, with "; see --help" for a wrong command line (exit
// code 2).
void printError(const std::string& tool, const std::string& message, int exitCode);

// Parses the command line. Returns nothing when the tool is to go on, or the exit code to end with: 0
// after --help or --version, 2 after an error, which it prints.
std::optional<int> parse(CLI::App& app, int argc, char** argv);

}  // namespace cli
