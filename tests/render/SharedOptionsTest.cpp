// The value forms that vornelio-render and vornelio-live take alike, from the one module that parses
// them: times, NAME=VALUE parameters, several of them after one --param, and the checks of number and
// time options.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/Options.h"

namespace {

TEST(SharedOptions, TimesAreSecondsOrMinutesAndSeconds) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"90", 90.0},
        {"1.5", 1.5},
        {"0", 0.0},
        {"1:30", 90.0},
        {"1:30.250", 90.25},
        {"0:05", 5.0},
        {"125:00", 7500.0},
        {"1:00:00", 3600},
        {"2:03:04.5", 7384.5},
        // The seconds after a colon have two digits below 60; so do the minutes after hours.
        {"1:3", std::nullopt},
        {"1:60", std::nullopt},
        {"1:5a", std::nullopt},
        {":30", std::nullopt},
        {"1::30", std::nullopt},
        {"1:00:60", std::nullopt},
        {"1:60:00", std::nullopt},
        {"1:5:00", std::nullopt},
        {"1:30:00:00", std::nullopt},
        {"-1:30", std::nullopt},
        {"1:30.", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {"1.5s", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::parseTime(c.text), c.seconds) << "\"" << c.text << "\"";
    }
}

TEST(SharedOptions, ParametersAreNameEqualsAValueFromZeroToOne) {
    struct Case {
        const char* text;
        const char* name;  // null: refused, with `message`
        float value;
        const char* message;
    };
    const Case cases[] = {
        {"Dry Mix=0.5", "Dry Mix", 0.5f, nullptr},
        {"2=1", "2", 1.0f, nullptr},
        {"Loop Mix=0", "Loop Mix", 0.0f, nullptr},
        {"a=b=0.25", "a=b", 0.25f, nullptr},  // the value follows the last '='
        {"Dry Mix", nullptr, 0, "--param \"Dry Mix\" is not of the form NAME=VALUE"},
        {"=0.5", nullptr, 0, "is not of the form NAME=VALUE"},
        {"Dry Mix=", nullptr, 0, "is not of the form NAME=VALUE"},
        {"Dry Mix=x", nullptr, 0, "--param \"Dry Mix=x\": x is not a number"},
        {"Dry Mix=1.5", nullptr, 0, "the value must lie between 0 and 1"},
        {"Dry Mix=-0.1", nullptr, 0, "the value must lie between 0 and 1"},
        {"Dry Mix=nan", nullptr, 0, "the value must lie between 0 and 1"},
    };
    for (const Case& c : cases) {
        if (c.name != nullptr) {
            const cli::Parameter parameter = cli::parseParameter(c.text);
            EXPECT_EQ(parameter.name, c.name);
            EXPECT_EQ(parameter.value, c.value) << c.text;
            continue;
        }
        try {
            cli::parseParameter(c.text);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const cli::UsageError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
        }
    }
}

// Words of the form NAME=VALUE after a --param are parameters too; the first word that is not ends them.
TEST(SharedOptions, SeveralParametersFollowOneParam) {
    const char* words[] = {"tool", "--param", "A=1", "B=0.5", "in.wav", "--param", "C=0", "-o", "D=1"};
    std::vector<char*> argv;
    for (const char* word : words) {
        argv.push_back(const_cast<char*>(word));
    }
    std::vector<std::string> arguments = cli::argumentsFor(static_cast<int>(argv.size()), argv.data());
    std::reverse(arguments.begin(), arguments.end());
    EXPECT_EQ(arguments, (std::vector<std::string>{"--param", "A=1", "--param", "B=0.5", "in.wav", "--param",
                                                   "C=0", "-o", "D=1"}));
}

TEST(SharedOptions, TimeOptionsTakeEitherFormAndSayWhatIsWrong) {
    CLI::App app{"test", "tool"};
    double tail = 0;
    app.add_option("--tail", tail)->transform(cli::timeBetween(0, 3600));
    const auto parse = [&](const std::string& value) -> std::string {
        const char* argv[] = {"tool", "--tail", value.c_str()};
        try {
            app.parse(3, argv);
            return {};
        } catch (const CLI::ParseError& error) {
            return error.what();
        }
    };
    EXPECT_EQ(parse("1:30.5"), "");
    EXPECT_EQ(tail, 90.5);
    EXPECT_EQ(parse("2.25"), "");
    EXPECT_EQ(tail, 2.25);
    EXPECT_THAT(parse("1:75"), ::testing::HasSubstr("1:75 is not a time: give seconds (90, 1.5) or m:ss"));
    EXPECT_THAT(parse("1:00:01"), ::testing::HasSubstr("must lie between 0 and 3600 seconds, not 1:00:01"));
}

}  // namespace
