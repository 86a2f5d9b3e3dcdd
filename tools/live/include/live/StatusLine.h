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
    // The tempo that loops in bars count ("120 BPM 4/4"; empty: not shown), and the free loop's take.
    std::string tempo;
    bool lengthInBars = false;  // the tempo then comes before the values
    enum class FreeTake : std::uint8_t { none, waiting, taking };
    FreeTake freeTake = FreeTake::none;
    bool takeAtLimit = false;  // the last free take ended at the longest loop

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

// The loop's length as it sounds: elements are one a channel a frame at the server's rate.
double loopSeconds(const StatusView& view);

// "120 BPM 4/4", with " (JACK)" when it comes from the transport.
std::string tempoText(double tempo, double beatsPerBar, double beatUnit, bool fromTransport);

// The line, at most `width` characters (a terminal's columns; 0 for no limit), without a line end. What
// a performer must see comes first: the state, the length and the position bar, the direction, the take
// and the xruns; the octave, the three values, the peak meters, the DSP load, the program and the tempo
// (before the values where loops count bars) follow where there is room, each shown whole or left out.
std::string formatStatus(const StatusView& view, int width);

}  // namespace live
