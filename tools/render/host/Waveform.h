// What a render leaves to look at: the lowest and highest sample of every picture column, and the peak
// and RMS level of the whole channel. Both are gathered while the samples stream past, so the render
// never holds its output in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

class Waveform {
public:
    // `columns` picture columns spread over `totalFrames` frames.
    Waveform(int columns, std::int64_t totalFrames);

    // The next `frames` samples of the channel.
    void add(const float* samples, int frames);

    int columns() const { return static_cast<int>(low_.size()); }
    // Extremes of a column; both are 0 for a column that no sample reached.
    float low(int column) const { return low_[static_cast<std::size_t>(column)]; }
    float high(int column) const { return high_[static_cast<std::size_t>(column)]; }

private:
    std::int64_t totalFrames_;
    std::int64_t position_ = 0;
    std::vector<float> low_;
    std::vector<float> high_;
};

class LevelMeter {
public:
    void add(const float* samples, int frames);

    float peak() const { return peak_; }
    double rms() const;

private:
    float peak_ = 0.0f;
    double sumOfSquares_ = 0.0;
    std::int64_t count_ = 0;
};

// A level as "-6.0 dBFS", "+12.0 dBFS" or "-inf dBFS".
std::string decibels(double level);

}  // namespace render
