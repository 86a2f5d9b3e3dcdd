// The status line that vornelio-live redraws a few times a second under the performer's eyes: what the
// loop is doing, the program and its three values, and how the JACK server and the recording fare.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace live {

// Everything the line shows, gathered by the control thread from what the audio thread published.
struct StatusView {
    // The loop as the last block left it; lengths and positions count loop elements.
    std::int32_t loopLength = 0;
    std::int32_t playPos = 0;
    std::int32_t markPos = 0;  // where the jump key goes
    std::int32_t channels = 1;
    bool recording = false;
    bool fading = false;  // not recording, but the input is still fading out of the loop
    bool reverse = false;
    bool octaveDown = false;
    double sampleRate = 48000.0;  // the server's

    std::int32_t program = 0;
    std::string programName;
    std::array<float, 3> values{};  // Feedback, Loop Mix, Dry Mix

    // The peaks of the last 100 ms, 1 for full scale; none before the client runs.
    struct Peaks {
        float input = 0.0f;
        float output = 0.0f;
    };
    std::optional<Peaks> peaks;

    std::uint32_t xruns = 0;
    float dspLoad = 0.0f;  // percent, as JACK reports it

    struct Take {
        double seconds = 0.0;
        std::uint32_t overruns = 0;
        bool failed = false;
    };
    std::optional<Take> take;  // while recording to a file
};

// The loop's length as it sounds: the loop counts 44100 elements a second per channel whatever the
// server's rate, so at another rate the same loop lasts longer or shorter.
double loopSeconds(const StatusView& view);

// The line, at most `width` characters (a terminal's columns; 0 for no limit), without a line end. What
// a performer must see comes first: the state, the length and the position bar, the direction, the take
// and the xruns; the octave, the three values, the peak meters, the DSP load and the program follow where
// there is room, each shown whole or left out.
std::string formatStatus(const StatusView& view, int width);

}  // namespace live
