// What the host tells the plug-ins it runs, seen through the probe plug-in: the answers to the common
// requests, the time information of every processing call from the MIDI file's tempo map (or from
// --tempo and --time-signature), and how the blocks and their events reach the plug-in that receives
// the MIDI and the rest of a chain.
#include "RenderTestSupport.h"

namespace rendertest {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using namespace smfbytes;

// One line of the probe's record: its first word and its fields, "key=value" or plain.
struct ProbeLine {
    std::string kind;
    std::vector<std::string> words;
    std::map<std::string, std::string> fields;
};

// The records of the probe's instances, in the order of their serial numbers.
std::vector<std::vector<ProbeLine>> probeRecords(const std::filesystem::path& path) {
    std::map<int, std::vector<ProbeLine>> bySerial;
    std::istringstream text(readBytes(path));
    std::vector<ProbeLine> record;
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        ProbeLine parsed;
        words >> parsed.kind;
        for (std::string word; words >> word;) {
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos) {
                parsed.words.push_back(word);
            } else {
                parsed.fields[word.substr(0, equals)] = word.substr(equals + 1);
            }
        }
        if (parsed.kind == "close") {
            bySerial[std::stoi(record.at(0).fields.at("serial"))] = record;
            record.clear();
        } else {
            record.push_back(parsed);
        }
    }
    std::vector<std::vector<ProbeLine>> records;
    for (auto& [serial, lines] : bySerial) {
        records.push_back(lines);
    }
    return records;
}

// "process POSITION FRAMES" and "events DELTA..." as short texts, to compare the order of calls.
std::vector<std::string> calls(const std::vector<ProbeLine>& record) {
    std::vector<std::string> texts;
    for (const ProbeLine& line : record) {
        if (line.kind == "process" || line.kind == "events") {
            std::string text = line.kind;
            for (const std::string& word : line.words) {
                text += " " + word;
            }
            texts.push_back(text);
        }
    }
    return texts;
}

class HostRequestsTest : public RenderTest {
protected:
    ToolRun render(std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), {"--rate", "48000", "-b", "4800", "-o", "out.wav"});
        std::filesystem::remove(file("probe.txt"));
        const ToolRun result =
            runTool(arguments, folder(), {{"RENDER_PROBE_REPORT", file("probe.txt").string()}});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result;
    }
};

TEST_F(HostRequestsTest, HostAnswersTheCommonRequests) {
    render({"--plugin", RENDER_PROBE, "--tail", "0.1"});

    const auto records = probeRecords(file("probe.txt"));
    ASSERT_EQ(records.size(), 1u);
    const ProbeLine& open = records[0].at(0);
    ASSERT_EQ(open.kind, "open");
    EXPECT_EQ(open.fields.at("version"), "2400");
    EXPECT_EQ(open.fields.at("rate"), "48000");
    EXPECT_EQ(open.fields.at("block"), "4800");
    EXPECT_EQ(open.fields.at("level"), "4") << "offline";
    EXPECT_EQ(open.fields.at("vendor"), "Vornelio");
    EXPECT_EQ(open.fields.at("product"), "vornelio-render");
    EXPECT_EQ(open.fields.at("sendVstTimeInfo"), "1");
    EXPECT_EQ(open.fields.at("receiveVstEvents"), "-1");
    EXPECT_EQ(open.fields.at("unknownThing"), "0");
    for (const ProbeLine& line : records[0]) {
        EXPECT_FALSE(line.fields.contains("outside-start-stop"))
            << "processing between effStartProcess and stop";
    }
}

TEST_F(HostRequestsTest, TimeInformationFollowsTheTempoMap) {
    // 120 beats per minute in 3/4 for four quarters (two seconds), then 60; the tempo change stands in
    // track 1 and the note in track 2, 100 ticks after the change: 96000 + 5000 frames.
    const Bytes meter = {0xFF, 0x58, 0x04, 3, 2, 24, 8};
    writeBytes(file("perf.mid"),
               join({header(1, 2, 960), track({{0, tempo(500'000)}, {0, meter}, {3'840, tempo(1'000'000)}}),
                     track({{3'940, {0x90, 60, 100}}})}));

    render({"--plugin", RENDER_PROBE, "--midi", "perf.mid", "--tail", "0"});

    const auto records = probeRecords(file("probe.txt"));
    ASSERT_EQ(records.size(), 1u);
    std::vector<std::string> expected;
    for (int block = 0; block < 21; ++block) {
        expected.push_back("process " + std::to_string(block * 4'800) + " 4800");
    }
    expected.insert(expected.end(), {"process 100800 200", "events 0", "process 101000 1"});
    EXPECT_THAT(calls(records[0]), ElementsAreArray(expected)) << "split at the note's frame";

    bool first = true;
    for (const ProbeLine& line : records[0]) {
        if (line.kind != "process") {
            continue;
        }
        const double seconds = std::stod(line.words.at(0)) / 48'000.0;
        const double quarters = seconds < 2.0 ? 2.0 * seconds : 4.0 + (seconds - 2.0);
        SCOPED_TRACE(line.words.at(0));
        EXPECT_EQ(line.fields.at("rate"), "48000");
        EXPECT_NEAR(std::stod(line.fields.at("ppq")), quarters, 1e-9);
        EXPECT_EQ(std::stod(line.fields.at("tempo")), seconds < 2.0 ? 120.0 : 60.0);
        EXPECT_NEAR(std::stod(line.fields.at("bar")), 3.0 * std::floor(quarters / 3.0 + 1e-12), 1e-9);
        EXPECT_EQ(line.fields.at("meter"), "3/4");
        // Playing, with the position, tempo, bars and meter valid; changed at the first call only.
        const int flags = std::stoi(line.fields.at("flags"));
        EXPECT_EQ(flags & ~1, 2 | (1 << 8) | (1 << 9) | (1 << 10) | (1 << 11) | (1 << 13));
        EXPECT_EQ(flags & 1, first ? 1 : 0);
        first = false;
    }
}

TEST_F(HostRequestsTest, TempoAndMeterOptionsStandInForAFileWithout) {
    // 100 beats per minute: 600000 microseconds a quarter, a tempo that a MIDI file holds exactly.
    render({"--plugin", RENDER_PROBE, "--tail", "1", "--tempo", "100", "--time-signature", "6/8"});

    const auto records = probeRecords(file("probe.txt"));
    ASSERT_EQ(records.size(), 1u);
    int processed = 0;
    for (const ProbeLine& line : records[0]) {
        if (line.kind == "process") {
            const double quarters = 100.0 / 60.0 * std::stod(line.words.at(0)) / 48'000.0;
            EXPECT_NEAR(std::stod(line.fields.at("ppq")), quarters, 1e-9);
            EXPECT_EQ(std::stod(line.fields.at("tempo")), 100.0);
            EXPECT_EQ(line.fields.at("meter"), "6/8");
            EXPECT_NEAR(std::stod(line.fields.at("bar")), 3.0 * std::floor(quarters / 3.0 + 1e-12), 1e-9);
            ++processed;
        }
    }
    EXPECT_EQ(processed, 10);

    writeBytes(file("tempo.mid"), join({header(0, 1, 960), track({{0, tempo(400'000)}})}));
    const ToolRun both =
        runTool({"--plugin", RENDER_PROBE, "--midi", "tempo.mid", "--tempo", "90"}, folder());
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_THAT(both.err, HasSubstr("--tempo: the MIDI file tempo.mid sets its own tempo"));
}

TEST_F(HostRequestsTest, OnlyTheFirstPluginOfAChainGetsEventsAndPieces) {
    // Events at frames 7000 and, two of them, 12000: pulses of 25 frames.
    writeMidi(file("perf.mid"), {{{280, {0x90, 60, 100}}, {480, {0x90, 61, 100}}, {480, {0x80, 60, 0}}}},
              960);

    const ToolRun split =
        render({"--plugin", RENDER_PROBE, "--plugin", RENDER_PROBE, "--midi", "perf.mid", "--tail", "0.1"});

    const auto records = probeRecords(file("probe.txt"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_THAT(calls(records[0]), ElementsAreArray({"process 0 4800", "process 4800 2200", "events 0",
                                                     "process 7000 2600", "process 9600 2400", "events 0 0",
                                                     "process 12000 2400", "process 14400 2401"}));
    EXPECT_THAT(calls(records[1]), ElementsAreArray({"process 0 4800", "process 4800 4800",
                                                     "process 9600 4800", "process 14400 2401"}));
    EXPECT_THAT(split.out, HasSubstr("blocks   4 of 4800 frames, 2 split at event frames, 6 pieces\n"));
    EXPECT_THAT(split.out, HasSubstr("module   RenderProbe"));
    EXPECT_THAT(split.out, HasSubstr("module 2 RenderProbe"));

    const ToolRun whole = render({"--plugin", RENDER_PROBE, "--plugin", RENDER_PROBE, "--midi", "perf.mid",
                                  "--tail", "0.1", "--no-split"});

    EXPECT_THAT(calls(probeRecords(file("probe.txt"))[0]),
                ElementsAreArray({"process 0 4800", "events 2200", "process 4800 4800", "events 2400 2400",
                                  "process 9600 4800", "process 14400 2401"}));
    EXPECT_THAT(whole.out, HasSubstr("blocks   4 of 4800 frames, whole (--no-split)\n"));
}

}  // namespace
}  // namespace rendertest
