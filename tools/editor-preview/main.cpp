// editor-preview: plays a short phrase into the instrument core with the display open, brings the loop
// into the state the options name, and draws the editor as it would show then into a PNG.
//
//   editor-preview OUT.png [--scale S] [--stereo] [--reverse] [--octave] [--recording] [--key NOTE]
//                          [--musical]
//
// --musical makes a core that counts musical time, whose editor shows the settings besides the values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "editor/CairoCanvas.h"
#include "editor/CoreHost.h"
#include "editor/Editor.h"
#include "instrument/InstrumentCore.h"
#include "loop/KeyMap.h"

namespace {

using vornelio::InstrumentCore;
using vornelio::InstrumentEvent;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

struct Options {
    std::string path;
    double scale = 1.0;
    bool stereo = false, reverse = false, octave = false, recording = false, musical = false;
    int key = -1;  // a key pressed last, whose line the editor shows lit
};

// A phrase of plucked notes, one every 0.4 s, each decaying; the right channel a fifth higher.
float phrase(long frame, int channel) {
    const double t = frame / kRate;
    const double note = std::fmod(t, 0.4);
    const int index = static_cast<int>(t / 0.4);
    const double pitch = 220.0 * std::pow(2.0, (index * 5 % 12) / 12.0) * (channel == 1 ? 1.5 : 1.0);
    return static_cast<float>(0.8 * std::exp(-6.0 * note) * std::sin(2.0 * std::numbers::pi * pitch * note) *
                              (0.6 + 0.4 * std::sin(index)));
}

void play(InstrumentCore& core, int blocks, bool input, long& frame,
          std::vector<InstrumentEvent> events = {}) {
    std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    for (int b = 0; b < blocks; ++b) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < kBlock; ++i) {
                in[c][i] = input ? phrase(frame + i, c) : 0.0f;
            }
        }
        const float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        core.process(inputs, outputs, kBlock, b == 0 ? events : std::vector<InstrumentEvent>{});
        frame += kBlock;
    }
}

InstrumentEvent midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    return InstrumentEvent::midiAt(0, status, data1, data2);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scale" && i + 1 < argc) {
            options.scale = std::atof(argv[++i]);
        } else if (arg == "--key" && i + 1 < argc) {
            options.key = std::atoi(argv[++i]);
        } else if (arg == "--stereo") {
            options.stereo = true;
        } else if (arg == "--reverse") {
            options.reverse = true;
        } else if (arg == "--octave") {
            options.octave = true;
        } else if (arg == "--recording") {
            options.recording = true;
        } else if (arg == "--musical") {
            options.musical = true;
        } else if (arg[0] != '-' && options.path.empty()) {
            options.path = arg;
        } else {
            std::fprintf(stderr,
                         "usage: editor-preview OUT.png [--scale S] [--stereo] [--reverse] [--octave] "
                         "[--recording] [--key NOTE] [--musical]\n");
            return 2;
        }
    }
    if (options.path.empty() || !(options.scale > 0.0)) {
        std::fprintf(stderr, "editor-preview: give the PNG's path (and a scale above 0)\n");
        return 2;
    }

    const std::unique_ptr<InstrumentCore> core =
        InstrumentCore::create(options.musical ? vornelio::TimeCount::musical : vornelio::TimeCount::vst2);
    if (!core) {
        return 1;
    }
    core->setChannels(options.stereo ? 2 : 1);
    core->prepare({kRate});
    core->openDisplay();
    long frame = 0;
    using vornelio::kControlChange;
    using vornelio::kNoteOn;
    // Two seconds recorded into the 4-second loop, then a mark, then the options' switches.
    play(*core, 1, false, frame, {midi(kControlChange, vornelio::kSustainPedal, 127)});
    const int twoSeconds = static_cast<int>(2.0 * kRate / kBlock);
    play(*core, twoSeconds, true, frame);
    play(*core, 1, false, frame, {midi(kControlChange, vornelio::kSustainPedal, 0)});
    play(*core, twoSeconds / 4, false, frame, {midi(kNoteOn, 75, 100)});
    if (options.octave) {
        play(*core, 1, false, frame, {midi(kNoteOn, 55, 100)});
    }
    if (options.reverse) {
        play(*core, 1, false, frame, {midi(kNoteOn, 48, 100)});
    }
    if (options.recording) {
        play(*core, 1, true, frame, {midi(kControlChange, vornelio::kSustainPedal, 127)});
    }
    play(*core, twoSeconds / 2, options.recording, frame,
         options.key >= 0 ? std::vector{midi(kNoteOn, static_cast<std::uint8_t>(options.key), 100)}
                          : std::vector<InstrumentEvent>{});
    // Enough blocks for the overview of a stretched loop to be read whole.
    play(*core, 16, options.recording, frame);

    vornelio::DisplaySnapshot snapshot;
    if (!core->readDisplay(snapshot)) {
        std::fprintf(stderr, "editor-preview: the core published no snapshot\n");
        return 1;
    }
    vornelio::editor::CoreHost host(*core);
    vornelio::editor::Editor editor(host);
    editor.update(snapshot, 0.0);
    if (!vornelio::editor::writeEditorPng(editor, options.scale, options.path.c_str())) {
        std::fprintf(stderr, "editor-preview: cannot write %s\n", options.path.c_str());
        return 1;
    }
    return 0;
}
