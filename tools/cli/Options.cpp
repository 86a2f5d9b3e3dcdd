/*
 * Turns the words of a command line into checked values and reports a wrong one in a single error
 * line. Text flows through two parsers that return nothing on failure instead of throwing: the
 * plain number parser underlies the time parser, and the option validators wrap one or the other
 * and turn a failure into a message. The argument vector is rewritten before CLI11 sees it, and
 * CLI11's exceptions become an exit code, so a caller goes on only when no code comes back.
 */
#include "cli/Options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace cli {

namespace {

// Empty text gives false, which is what refuses ":30" and "1:30.". The unsigned char parameter
// matters because isdigit is undefined for negative char values.
bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The seconds of m:ss(.fff): two digits, below 60, and an optional fraction.
std::optional<double> parseSecondsField(const std::string& text) {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    // Checking the digits first keeps out signs and exponents, which parseNumber would accept.
    if (whole.size() != 2 || !allDigits(whole) ||
        (dot != std::string::npos && !allDigits(text.substr(dot + 1)))) {
        return std::nullopt;
    }
    const std::optional<double> seconds = parseNumber(text);
    return seconds && *seconds < 60.0 ? seconds : std::nullopt;
}

}  // namespace

std::optional<double> parseNumber(const std::string& text) {
    std::size_t used = 0;
    try {
        const double value = std::stod(text, &used);
        // stod stops at the first character it can't use, so "1.5x" gives used 3 against a size of
        // 4 and is refused. Empty text and values out of range throw instead.
        return used == text.size() ? std::optional<double>(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<double> parseTime(const std::string& text) {
    const std::size_t colons = static_cast<std::size_t>(std::count(text.begin(), text.end(), ':'));
    if (colons == 0) {
        const std::optional<double> seconds = parseNumber(text);
        // stod also reads "inf" and "nan", which are no times.
        return seconds && std::isfinite(*seconds) ? seconds : std::nullopt;
    }
    if (colons > 2) {
        return std::nullopt;
    }
    const std::size_t last = text.rfind(':');
    const std::optional<double> seconds = parseSecondsField(text.substr(last + 1));
    if (!seconds) {
        return std::nullopt;
    }
    const std::size_t first = text.find(':');
    // For "1:05:30" first is 1 and last is 4, so this takes two characters from index 2: "05".
    const std::string minutes =
        text.substr(colons == 1 ? 0 : first + 1, last - (colons == 1 ? 0 : first + 1));
    // Comparing with "60" as text is sound only because both sides have two digits. The length
    // limits here and on the hours keep the unguarded stod calls below from throwing. With one
    // colon the minutes may pass 59: "90:00" is 5400 seconds.
    if (!allDigits(minutes) || minutes.size() > 9 ||
        (colons == 2 && (minutes.size() != 2 || minutes >= "60"))) {
        return std::nullopt;
    }
    const std::string hours = colons == 2 ? text.substr(0, first) : "0";
    if (!allDigits(hours) || hours.size() > 6) {
        return std::nullopt;
    }
    return (std::stod(hours) * 60.0 + std::stod(minutes)) * 60.0 + *seconds;
}

CLI::Validator between(double low, double high) {
    std::ostringstream range;
    // The default precision of 6 would show a bound such as 1234567 as 1.23457e+06.
    range << std::setprecision(12) << "must lie between " << low << " and " << high;
    return CLI::Validator(
        [low, high, message = range.str()](const std::string& text) -> std::string {
            const std::optional<double> value = parseNumber(text);
            if (!value) {
                return text + " is not a number";
            }
            // An empty string tells CLI11 the value is accepted. NaN fails both comparisons and so
            // gets the message.
            return *value >= low && *value <= high ? std::string() : message + ", not " + text;
        },
        "");
}

CLI::Validator timeBetween(double low, double high) {
    std::ostringstream range;
    range << std::setprecision(12) << "must lie between " << low << " and " << high << " seconds";
    return CLI::Validator(
        [low, high, message = range.str()](std::string& text) -> std::string {
            const std::optional<double> seconds = parseTime(text);
            if (!seconds) {
                return text + " is not a time: give seconds (90, 1.5) or m:ss (1:30, 1:30.250)";
            }
            if (!(*seconds >= low && *seconds <= high)) {
                return message + ", not " + text;
            }
            // CLI11 converts the text after the validators have run, so the seconds must replace
            // it: "1:30" becomes "90". Seventeen significant digits bring back the same double.
            char exact[32];
            std::snprintf(exact, sizeof exact, "%.17g", *seconds);
            text = exact;
            return {};
        },
        "");
}

Parameter parseParameter(const std::string& text) {
    // Splitting at the last equals sign lets a name contain one: "A=B=0.5" gives the name "A=B".
    const std::size_t equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        throw UsageError("--param \"" + text + "\" is not of the form NAME=VALUE");
    }
    const std::string valueText = text.substr(equals + 1);
    const std::optional<double> number = parseNumber(valueText);
    if (!number) {
        throw UsageError("--param \"" + text + "\": " + valueText + " is not a number");
    }
    const auto value = static_cast<float>(*number);
    // Tested after narrowing, so the range holds for the float that is stored; the negated form
    // also refuses NaN.
    if (!(value >= 0.0f && value <= 1.0f)) {
        throw UsageError("--param \"" + text + "\": the value must lie between 0 and 1");
    }
    return {text.substr(0, equals), value};
}

std::vector<std::string> argumentsFor(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        arguments.push_back(word);
        if (word == "--param" && i + 1 < argc) {
            arguments.push_back(argv[++i]);
            // "--param A=1 B=2 in.wav" becomes "--param A=1 --param B=2 in.wav"; the run ends at a
            // word that starts with a dash or has no equals sign.
            while (i + 1 < argc && argv[i + 1][0] != '-' &&
                   std::string(argv[i + 1]).find('=') != std::string::npos) {
                arguments.push_back("--param");
                arguments.push_back(argv[++i]);
            }
        }
    }
    std::reverse(arguments.begin(), arguments.end());
    return arguments;
}

void addVersion(CLI::App& app, const std::string& tool, const std::string& version) {
    app.set_version_flag("--version", tool + " " + version);
}

void printError(const std::string& tool, const std::string& message, int exitCode) {
    std::string text = message;
    // Trailing full stops and line breaks go first, so that "; see --help" can follow the message
    // directly.
    while (!text.empty() && (text.back() == '\n' || text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::cerr << tool << ": error: " << text << (exitCode == 2 ? "; see --help" : "") << "\n";
}

std::optional<int> parse(CLI::App& app, int argc, char** argv) {
    try {
        // Success and ExtrasError both derive from ParseError, so their handlers must stay ahead
        // of the general one, or --help would be reported as an error.
        app.parse(argumentsFor(argc, argv));
    } catch (const CLI::Success& helpOrVersion) {
        return app.exit(helpOrVersion);
    } catch (const CLI::ExtrasError&) {
        // CLI11 names them last first; in the order given they read as typed.
        std::string words;
        for (const std::string& word : app.remaining()) {
            words += (words.empty() ? "" : " ") + word;
        }
        printError(app.get_name(), "unknown option or extra argument: " + words, 2);
        return 2;
    } catch (const CLI::ParseError& error) {
        printError(app.get_name(), error.what(), 2);
        return 2;
    }
    return std::nullopt;
}

}  // namespace cli
