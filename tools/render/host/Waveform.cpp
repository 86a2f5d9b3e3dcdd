/*
 * Gathers what a picture and a level report need from one channel while its samples pass by in
 * blocks of any length. Waveform carries its position from call to call, so blocks must arrive in
 * order; LevelMeter keeps running totals.
 */
#include "Waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace render {

// At least one frame and one column, so that add never divides by zero or indexes an empty vector.
Waveform::Waveform(int columns, std::int64_t totalFrames)
    : totalFrames_(std::max<std::int64_t>(totalFrames, 1)),
      low_(static_cast<std::size_t>(std::max(columns, 1)), 0.0f),
      high_(static_cast<std::size_t>(std::max(columns, 1)), 0.0f) {}

void Waveform::add(const float* samples, int frames) {
    const auto columnCount = static_cast<std::int64_t>(low_.size());
    for (int done = 0; done < frames;) {
        // Frame p falls into column p * columns / totalFrames; the run up to the next column's first
        // frame is gathered at once.
        const std::int64_t column = std::min(position_ * columnCount / totalFrames_, columnCount - 1);
        // The first frame of the next column, rounded up: with 10 frames in 4 columns, column 1
        // starts at (10 + 3) / 4 = 3. The last column has no end and takes frames beyond the total
        // too.
        const std::int64_t nextColumn = column + 1 < columnCount
                                            ? ((column + 1) * totalFrames_ + columnCount - 1) / columnCount
                                            : position_ + frames;
        const int run = static_cast<int>(std::min<std::int64_t>(frames - done, nextColumn - position_));
        const auto index = static_cast<std::size_t>(column);
        float low = low_[index];
        float high = high_[index];
        for (int i = done; i < done + run; ++i) {
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        low_[index] = low;
        high_[index] = high;
        done += run;
        position_ += run;
    }
}

void LevelMeter::add(const float* samples, int frames) {
    for (int i = 0; i < frames; ++i) {
        const float value = samples[i];
        peak_ = std::max(peak_, std::fabs(value));
        sumOfSquares_ += static_cast<double>(value) * static_cast<double>(value);
    }
    count_ += frames;
}

double LevelMeter::rms() const {
    return count_ == 0 ? 0.0 : std::sqrt(sumOfSquares_ / static_cast<double>(count_));
}

std::string decibels(double level) {
    // Written as a negation so that a NaN lands here as well.
    if (!(level > 0.0)) {
        return "-inf dBFS";
    }
    // Rounding comes before the sign is chosen, so 1.0001 gives "0.0" without a plus and 0.999
    // does not give "-0.0".
    const double tenths = std::round(200.0 * std::log10(level));
    char text[32];
    std::snprintf(text, sizeof text, tenths > 0.0 ? "+%.1f dBFS" : "%.1f dBFS",
                  tenths == 0.0 ? 0.0 : tenths / 10.0);
    return text;
}

}  // namespace render
