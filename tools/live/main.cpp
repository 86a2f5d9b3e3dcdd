// vornelio-live: the instrument as a JACK client, played live from a MIDI keyboard or foot controller, or
// from the computer keyboard, with the take recorded to a file if asked.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EditorWindow.h"
#include "LiveClient.h"
#include "MusicalOptions.h"
#include "Terminal.h"
#include "cli/Options.h"
#include "instrument/InstrumentCore.h"
#include "live/KeyMap.h"
#include "live/LiveError.h"
#include "live/Recorder.h"
#include "live/StatusLine.h"
#include "live/Text.h"

namespace {

using namespace std::chrono_literals;
using live::LiveError;
using vornelio::InstrumentCore;
using vornelio::InstrumentEvent;

constexpr const char* kToolName = "vornelio-live";
constexpr auto kPoll = 50ms;             // how often the main thread looks at keys, signals and the server
constexpr auto kStatusInterval = 200ms;  // five redraws a second
constexpr auto kWindowPoll = 33ms;       // with the editor's window: its clicks and redraws, 30 a second

volatile std::sig_atomic_t stopSignal = 0;

void requestStop(int signal) { stopSignal = signal; }

// Ctrl-C, kill and a closed terminal all end the session the same clean way: the recording is kept.
void catchSignals() {
    struct sigaction action {};
    action.sa_handler = &requestStop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

struct ParameterSetting {
    std::int32_t index;
    float value;
};

struct CommandLine {
    live::ClientSettings client;
    live::LiveClient::Connections connections;
    std::optional<int> program;
    std::vector<std::string> parameters;
    std::vector<ParameterSetting> parameterSettings;  // the parameters, checked
    std::string record;
    bool force = false;
    live::MusicalOptions musical;
    // The editor's window: shown when asked, or by default when there is a display.
    bool window = false;
    bool noWindow = false;
};

// "Dry Mix=1" or "2=1": a parameter by its name (in any case) or its index, and a value from 0 to 1, in
// the form the render tool takes. Throws cli::UsageError.
ParameterSetting parseParameter(const std::string& text) {
    const cli::Parameter parameter = cli::parseParameter(text);
    const std::string& name = parameter.name;
    std::optional<std::int32_t> index;
    for (std::int32_t i = 0; i < vornelio::kNumParams; ++i) {
        if (live::lowercase(InstrumentCore::parameterName(i)) == live::lowercase(name) ||
            name == std::to_string(i)) {
            index = i;
        }
    }
    if (!index) {
        std::string known;
        for (std::int32_t i = 0; i < vornelio::kNumParams; ++i) {
            known += (i > 0 ? ", " : "") + std::string(InstrumentCore::parameterName(i));
        }
        throw cli::UsageError("--param \"" + text + "\": no parameter " + name + " (there are " + known +
                              ")");
    }
    return {*index, parameter.value};
}

void describeOptions(CLI::App& app, CommandLine& line) {
    app.add_option("--server", line.client.serverName, "JACK server to join (default: the default server)")
        ->type_name("NAME");
    app.add_option("--client-name", line.client.clientName, "Name of this JACK client")
        ->type_name("NAME")
        ->capture_default_str();
    app.add_flag("--stereo", line.client.stereo, "Two inputs, in_1 and in_2: the loop records in stereo");
    app.add_option("--connect-in", line.connections.inputs,
                   "Audio port(s) to connect to the input(s): a port name or a regular expression")
        ->type_name("PORT")
        ->allow_extra_args(false);
    app.add_option("--connect-out", line.connections.outputs,
                   "Audio port(s) to connect out_1 and out_2 to: a port name or a regular expression")
        ->type_name("PORT")
        ->allow_extra_args(false);
    app.add_option("--connect-midi", line.connections.midi,
                   "MIDI port(s) to connect to midi_in: a port name or a regular expression")
        ->type_name("PORT")
        ->allow_extra_args(false);
    app.add_flag("--auto", line.connections.automatic,
                 "Connect the first physical capture and playback ports and every physical MIDI input");
    app.add_option("--program", line.program, "Program to start with, 0 to 31")
        ->check(CLI::Range(0, vornelio::kNumPrograms - 1))
        ->type_name("N");
    // Every word up to the next option is one more NAME=VALUE, as the render tool takes them.
    app.add_option("--param", line.parameters,
                   "Parameter values, by name or index, 0 to 1: \"Loop Mix=0.8\" \"Dry Mix=0.2\" (applied "
                   "after --program)")
        ->type_name("NAME=VALUE");
    app.add_option("--record", line.record,
                   "Record the two outputs into FILE (.wav, .w64 or .caf, 32-bit float) as you play")
        ->type_name("FILE");
    app.add_flag("--force", line.force, "Record over FILE when it exists");
    auto* window = app.add_flag("--window", line.window,
                                "Show the editor in a window (the default when $DISPLAY is set); an error "
                                "without a display");
    app.add_flag("--no-window", line.noWindow, "No window, the terminal only")->excludes(window);
    app.add_flag("--verbose", line.client.verbose, "Show the JACK library's own messages");
    live::describeMusicalOptions(app, line.musical);
}

// What the performer sees, gathered from the client, the core and the recorder.
live::StatusView statusView(const live::LiveClient& client, const InstrumentCore& core,
                            const live::Recorder* recorder) {
    const live::LoopView loop = client.loopView();
    live::StatusView view;
    view.loopLength = loop.loopLength;
    view.playPos = loop.playPos;
    view.markPos = loop.markPos;
    view.channels = loop.channels;
    view.recording = loop.recording;
    view.fading = loop.fading;
    view.reverse = loop.reverse;
    view.octaveDown = loop.octaveDown;
    view.sampleRate = client.sampleRate();
    const vornelio::HostTime time = core.timeInUse();
    view.tempo = live::tempoText(time.tempo, time.beatsPerBar, time.beatUnit, client.transportTempo());
    view.lengthInBars = core.settings().lengthIn == vornelio::LengthUnit::bars;
    view.freeTake = static_cast<live::StatusView::FreeTake>(core.freeTake());
    view.takeAtLimit = core.takeEndedAtLimit();
    view.program = core.currentProgram();
    view.programName = std::string(core.programName(view.program));
    for (std::int32_t i = 0; i < vornelio::kNumParams; ++i) {
        view.values[static_cast<std::size_t>(i)] = core.parameter(i);
    }
    view.peaks = live::StatusView::Peaks{client.inputPeak(), client.outputPeak()};
    view.xruns = client.xruns();
    view.dspLoad = client.dspLoad();
    if (recorder != nullptr) {
        view.take =
            live::StatusView::Take{static_cast<double>(recorder->framesWritten()) / recorder->sampleRate(),
                                   recorder->overruns(), recorder->failed()};
    }
    return view;
}

// The terminal's keys played into the instrument, and the line that tells what each action did, whether
// it came from the terminal or the MIDI port: the core's display snapshot names the last action with the
// loop just before and after it. A key sent while the previous one is still on its way waits for it (a
// period, usually), so that the line of every key is told.
class KeyPlayer {
public:
    KeyPlayer(live::LiveClient& client, InstrumentCore& core, bool statusLine)
        : client_(client), core_(core), statusLine_(statusLine) {}

    // One key typed on the terminal. Returns false for the quit key.
    bool play(char key) {
        const std::optional<live::KeyBinding> binding = live::bindingFor(key);
        if (!binding) {
            return true;
        }
        settle();
        using Action = live::KeyBinding::Action;
        switch (binding->action) {
            case Action::pedal: {
                // A toggle for a pedal one would hold. The loop's own state counts once our last press has
                // arrived, so that a MIDI pedal used meanwhile is not undone by a press here.
                const bool down = client_.eventsDelivered() ? client_.loopView().recording : pedalDown_;
                if (send({vornelio::kControlChange, vornelio::kSustainPedal,
                          static_cast<std::uint8_t>(down ? 0 : 127)})) {
                    pedalDown_ = !down;
                }
                break;
            }
            case Action::loopKey: send({vornelio::kNoteOn, binding->note(), 100}); break;
            case Action::newLoop:
                send({vornelio::kControlChange, vornelio::kNewLoopController, binding->seconds});
                break;
            case Action::programDown:
                selectProgram((core_.currentProgram() + vornelio::kNumPrograms - 1) % vornelio::kNumPrograms);
                break;
            case Action::programUp:
                selectProgram((core_.currentProgram() + 1) % vornelio::kNumPrograms);
                break;
            case Action::parameter: stepParameter(binding->parameter, binding->step); break;
            case Action::quit: return false;
        }
        return true;
    }

    // Tells what the last action did once a block has published it. Control thread, at every poll.
    void tellDelivered() {
        if (core_.readDisplay(*snapshot_) && snapshot_->action.sequence != toldAction_) {
            toldAction_ = snapshot_->action.sequence;
            say(snapshot_->action.text);
        }
    }

    // Whether a line was told since the last call: the status line is then to be drawn again at once.
    bool told() { return std::exchange(told_, false); }

private:
    bool send(const live::Message& message) {
        return client_.sendEvent(InstrumentEvent::midiAt(0, message.status, message.data1, message.data2));
    }

    // Waits a little for the message on its way, so that its line is told before the next key's. A server
    // that runs no block meanwhile loses the line, not the key.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + 100ms;
        while (!client_.eventsDelivered() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        tellDelivered();
    }

    void selectProgram(std::int32_t program) {
        core_.selectProgram(program);
        say("program " + std::to_string(program) + " " + std::string(core_.programName(program)));
    }

    void stepParameter(std::int32_t index, int step) {
        const float was = core_.parameter(index);
        const float value = live::steppedValue(was, step);
        core_.setParameter(index, value);
        char text[64];
        std::snprintf(text, sizeof text, value == was ? "%s stays at %.2f" : "%s %.2f",
                      std::string(InstrumentCore::parameterName(index)).c_str(), static_cast<double>(value));
        say(text);
    }

    // The line goes above the status line, which is drawn again after it.
    void say(const std::string& line) {
        if (line.empty()) {
            return;
        }
        std::printf(statusLine_ ? "\r%s\033[K\n" : "%s\n", line.c_str());
        std::fflush(stdout);
        told_ = true;
    }

    live::LiveClient& client_;
    InstrumentCore& core_;
    const bool statusLine_;
    bool pedalDown_ = false;
    // The snapshot is large for the stack, and read at every poll.
    std::unique_ptr<vornelio::DisplaySnapshot> snapshot_ = std::make_unique<vornelio::DisplaySnapshot>();
    std::uint32_t toldAction_ = 0;
    bool told_ = false;
};

double framesToMs(std::uint32_t frames, double rate) { return 1000.0 * frames / rate; }

// The editor's window, when asked for (a display that cannot be opened is then an error) or by default
// when $DISPLAY names one (one that cannot be opened is then told and the terminal goes on alone).
std::unique_ptr<live::EditorWindow> openWindow(const CommandLine& line, InstrumentCore& core,
                                               const std::string& clientName) {
    const char* display = std::getenv("DISPLAY");
    const bool wanted = line.window || (!line.noWindow && display != nullptr && display[0] != '\0');
    if (!wanted) {
        return nullptr;
    }
    std::unique_ptr<live::EditorWindow> window =
        live::EditorWindow::open(core, "VornelioVSTi - " + clientName);
    if (!window) {
        const std::string text =
            std::string("cannot open the display ") + (display != nullptr ? display : "");
        if (line.window) {
            throw LiveError(text);
        }
        std::fprintf(stderr, "%s: %s; the terminal plays on alone\n", kToolName, text.c_str());
    }
    return window;
}

int runSession(const CommandLine& line) {
    const std::unique_ptr<InstrumentCore> core = InstrumentCore::create(vornelio::TimeCount::musical);
    if (!core) {
        throw LiveError("not enough memory for the instrument");
    }
    if (line.program) {
        core->selectProgram(*line.program);
    }
    for (const ParameterSetting& setting : line.parameterSettings) {
        core->setParameter(setting.index, setting.value);
    }
    const vornelio::HostTime commandLineTime = live::applyMusicalOptions(line.musical, *core);
    if (!line.record.empty()) {
        live::Recorder::checkPath(line.record, line.force);
    }

    // The display tells the terminal what every action did (and shows the loop in a window).
    core->openDisplay();
    live::LiveClient client(line.client, *core);
    client.setDefaultTime(commandLineTime);
    // Before the take can begin, so that a display that cannot be opened leaves no file behind.
    std::unique_ptr<live::EditorWindow> window = openWindow(line, *core, client.name());
    std::unique_ptr<live::Recorder> recorder;
    if (!line.record.empty()) {
        live::Recorder::Settings settings;
        settings.path = line.record;
        settings.overwrite = line.force;
        settings.sampleRate = static_cast<int>(client.sampleRate());
        recorder = std::make_unique<live::Recorder>(settings);
    }
    catchSignals();
    std::vector<std::string> connected;
    try {
        client.activate(recorder.get());
        connected = client.connect(line.connections);
    } catch (const LiveError&) {
        // The take never began: do not leave a file behind that the next try would have to --force.
        client.close();
        if (recorder) {
            recorder->finish();
            ::unlink(line.record.c_str());
        }
        throw;
    }

    const double rate = client.sampleRate();
    std::printf("%s: client \"%s\", %.0f Hz, %u frames a period, latency %u + %u frames (%.1f ms)\n",
                kToolName, client.name().c_str(), rate, client.bufferFrames(), client.captureLatency(),
                client.playbackLatency(),
                framesToMs(client.captureLatency() + client.playbackLatency(), rate));
    for (const std::string& connection : connected) {
        std::printf("  %s\n", connection.c_str());
    }
    if (recorder) {
        std::printf("  recording into %s\n", recorder->path().c_str());
    }

    live::Terminal terminal;
    const bool statusLine = ::isatty(STDOUT_FILENO) != 0;
    if (terminal.readsKeys()) {
        std::printf("%s\n", live::keyLegend(live::Terminal::columns(),
                                            core->settings().lengthIn == vornelio::LengthUnit::bars)
                                .c_str());
    }
    std::fflush(stdout);

    KeyPlayer player(client, *core, statusLine);
    bool quit = false;
    auto nextStatus = std::chrono::steady_clock::now();
    while (!quit && stopSignal == 0 && !client.serverGone()) {
        for (char key : terminal.waitForKeys(window ? kWindowPoll : kPoll)) {
            quit = quit || !player.play(key);
        }
        if (window) {
            window->serve();
            quit = quit || window->closed();
            if (window->lost()) {
                // The music goes on: a display that went away is no reason to stop the take.
                std::fprintf(stderr, "\r%s: the display has gone away; the terminal plays on alone\n",
                             kToolName);
                window.reset();
            }
        }
        player.tellDelivered();
        if (player.told()) {
            nextStatus = std::chrono::steady_clock::now();
        }
        if (statusLine && std::chrono::steady_clock::now() >= nextStatus) {
            const int width = live::Terminal::columns();
            const std::string status =
                live::formatStatus(statusView(client, *core, recorder.get()), width - 1);
            std::printf("\r%s\033[K", status.c_str());
            std::fflush(stdout);
            nextStatus += kStatusInterval;
        }
    }
    if (statusLine) {
        std::printf("\n");
    }

    const bool serverGone = client.serverGone();
    if (serverGone) {
        std::fprintf(stderr, "%s: the JACK server has gone away%s\n", kToolName,
                     recorder ? "; the recording is closed" : "");
    }
    // No block runs after this, so the recorder may write its last frames and close.
    client.close();
    int status = serverGone ? 1 : 0;
    std::printf("%s: stopped; %u xruns", kToolName, client.xruns());
    if (recorder) {
        recorder->finish();
        std::printf("; recorded %.2f s into %s, %u overruns",
                    static_cast<double>(recorder->framesWritten()) / recorder->sampleRate(),
                    recorder->path().c_str(), recorder->overruns());
        if (recorder->failed()) {
            std::fprintf(stderr, "%s: %s\n", kToolName, recorder->failure().c_str());
            status = 1;
        }
    }
    std::printf("\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Play the Vornelio looper live as a JACK client; keys on the terminal play it too.",
                 kToolName};
    cli::addVersion(app, kToolName, VORNELIO_VERSION);
    CommandLine line;
    describeOptions(app, line);
    if (const std::optional<int> exitCode = cli::parse(app, argc, argv)) {
        return *exitCode;
    }
    try {
        for (const std::string& text : line.parameters) {
            line.parameterSettings.push_back(parseParameter(text));
        }
    } catch (const cli::UsageError& error) {
        cli::printError(kToolName, error.what(), 2);
        return 2;
    }
    try {
        return runSession(line);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        cli::printError(kToolName, error.what(), 1);
        return 1;
    }
}
