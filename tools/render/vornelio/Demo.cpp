#include "Demo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "RenderError.h"
#include "loop/KeyMap.h"

namespace render {

namespace {

constexpr const char* kDefaultDemoFolder = "vornelio-demo";
constexpr int kDemoSampleRate = 44'100;
constexpr double kLoopSeconds = 2.0;  // the loop the performance makes with controller 127
constexpr double kDemoSeconds = 42.0;

struct Note {
    double start;      // seconds
    double length;     // seconds
    double frequency;  // Hz
    double level;
};

// Eighth notes at 120 beats per minute up and down an A minor pentatonic: the phrase that is recorded
// in the first lap.
constexpr Note kPhrase[] = {
    {0.00, 0.25, 220.00, 0.17}, {0.25, 0.25, 261.63, 0.14}, {0.50, 0.25, 329.63, 0.14},
    {0.75, 0.25, 392.00, 0.14}, {1.00, 0.25, 440.00, 0.17}, {1.25, 0.25, 392.00, 0.14},
    {1.50, 0.25, 329.63, 0.14}, {1.75, 0.22, 293.66, 0.14},
};

// A slower, higher line overdubbed later onto the second copy of the repeated loop.
constexpr Note kCounterLine[] = {
    {18.0, 0.50, 659.26, 0.10},
    {18.5, 0.50, 587.33, 0.10},
    {19.0, 0.50, 523.25, 0.10},
    {19.5, 0.45, 440.00, 0.10},
};

// A plucked tone: four harmonics under a quick attack and an exponential decay, with a short release at
// the end of the note so that nothing clicks.
void addNote(std::vector<float>& samples, double sampleRate, const Note& note) {
    constexpr double kAttack = 0.004;
    constexpr double kRelease = 0.010;
    constexpr double kDecay = 0.35;
    constexpr double kHarmonics[] = {1.0, 0.5, 0.25, 0.10};
    const auto first = static_cast<std::size_t>(std::llround(note.start * sampleRate));
    const auto count = static_cast<std::size_t>(std::llround(note.length * sampleRate));
    for (std::size_t i = 0; i < count && first + i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double attack = std::min(1.0, t / kAttack);
        const double release = std::min(1.0, (note.length - t) / kRelease);
        double tone = 0.0;
        for (std::size_t h = 0; h < std::size(kHarmonics); ++h) {
            tone += kHarmonics[h] *
                    std::sin(2.0 * std::numbers::pi * note.frequency * static_cast<double>(h + 1) * t);
        }
        samples[first + i] +=
            static_cast<float>(note.level * attack * release * std::exp(-t / kDecay) * tone);
    }
}

class Performance {
public:
    explicit Performance(double sampleRate) : sampleRate_(sampleRate) {}

    void controller(double seconds, int number, int value) {
        events_.push_back(makeEvent(frame(seconds), 0xB0, static_cast<unsigned char>(number),
                                    static_cast<unsigned char>(value)));
    }
    // A key pressed for a tenth of a second: the note-on acts, the note-off lets go of the key.
    void key(double seconds, vornelio::LoopAction action) {
        const auto note = static_cast<unsigned char>(vornelio::loopKey(action).note);
        events_.push_back(makeEvent(frame(seconds), 0x90, note, 100));
        events_.push_back(makeEvent(frame(seconds + 0.1), 0x80, note, 0));
    }

    std::vector<TimedEvent> sorted() {
        std::stable_sort(events_.begin(), events_.end(),
                         [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
        return events_;
    }

private:
    std::int64_t frame(double seconds) const { return std::llround(seconds * sampleRate_); }

    double sampleRate_;
    std::vector<TimedEvent> events_;
};

}  // namespace

DemoPerformance makeDemo(int sampleRate) {
    DemoPerformance demo;
    demo.seconds = kDemoSeconds;
    demo.input.sampleRate = sampleRate;
    demo.input.channels.assign(
        1, std::vector<float>(static_cast<std::size_t>(std::llround(20.0 * sampleRate)), 0.0f));
    for (const Note& note : kPhrase) {
        addNote(demo.input.channels[0], sampleRate, note);
    }
    for (const Note& note : kCounterLine) {
        addNote(demo.input.channels[0], sampleRate, note);
    }

    Performance play(sampleRate);
    // A fresh two-second loop, and the pedal held for exactly one lap while the phrase plays.
    using vornelio::LoopAction;
    constexpr int kPedal = vornelio::kSustainPedal;
    play.controller(0.0, vornelio::kNewLoopController, static_cast<int>(kLoopSeconds));
    play.controller(0.0, kPedal, 127);
    play.controller(kLoopSeconds, kPedal, 0);
    // Lap two plays the phrase back; lap three backwards; then forwards again.
    play.key(4.0, LoopAction::reverse);
    play.key(6.0, LoopAction::reverse);
    // A mark half a second into the lap, and two jumps back to it from a second later: a stutter.
    play.key(6.5, LoopAction::mark);
    play.key(7.5, LoopAction::jump);
    play.key(8.5, LoopAction::jump);
    // One octave down for one (doubled) lap, then back up.
    play.key(10.0, LoopAction::octave);
    play.key(14.0, LoopAction::octave);
    // Repeat the loop and overdub the counter line onto its second copy.
    play.key(16.0, LoopAction::repeat);
    play.controller(18.0, kPedal, 127);
    play.controller(20.0, kPedal, 0);
    // Append the mirror image, fold the halves together, and mix the result with its reverse.
    play.key(24.0, LoopAction::mirror);
    play.key(32.0, LoopAction::fold);
    play.key(36.0, LoopAction::mixReverse);
    demo.events = play.sorted();

    demo.parameters = {{"Dry Mix", 1.0f}};
    return demo;
}

RenderSettings demoSettings(CommandLine& line, const CLI::App& app, std::string& createdFolder) {
    if (line.demoFolder.empty() && !line.input.empty()) {
        // `--demo -b 64 DIR`: the folder came after the other options.
        line.demoFolder = line.input;
        line.input.clear();
    }
    for (const char* option :
         {"input", "--midi", "--output", "--plot", "--program", "--param", "--tail", "--length", "--laps",
          "--rate", "--format", "--outputs", "--tempo", "--time-signature"}) {
        if (app.count(option) > 0 && !(std::string(option) == "input" && line.input.empty())) {
            throw UsageError(std::string("--demo makes its own performance; leave out ") + option);
        }
    }
    const std::filesystem::path folder = line.demoFolder.empty() ? kDefaultDemoFolder : line.demoFolder;
    RenderSettings settings;
    settings.chain = chainPlugins(line);
    std::error_code error;
    if (std::filesystem::create_directories(folder, error)) {
        createdFolder = folder.string();
    }
    if (error) {
        throw RenderError("cannot make the demo folder " + folder.string() + ": " + error.message());
    }
    DemoPerformance demo = makeDemo(kDemoSampleRate);
    settings.blockSize = line.blockSize;
    settings.splitAtEvents = !line.noSplit;
    settings.sampleRate = demo.input.sampleRate;
    settings.inputClip = std::move(demo.input);
    settings.inputLabel = "synthesized phrase";
    settings.events = std::move(demo.events);
    settings.midiLabel = "the demo performance";
    settings.lengthSeconds = demo.seconds;
    settings.chain.front().parameters = std::move(demo.parameters);
    settings.skipUnknownParameters = true;
    settings.outputOption = settings.plotOption = "--demo";
    settings.outputPath = (folder / "demo.wav").string();
    settings.sampleFormat = "float";
    settings.plotPath = (folder / "demo.png").string();
    settings.progress = !line.quiet && !line.json;
    return settings;
}

}  // namespace render
