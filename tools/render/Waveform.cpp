/*
 * Reduces streamed samples to a low and a high value per picture column, and to peak and RMS
 * level. Both classes carry their state across add() calls, so consecutive blocks must arrive in
 * order for the waveform.
 */
#include "Waveform.h"

#include <algorithm>
#include <cmath>

namespace render {

// The minimum of 1 avoids division by zero and an empty picture. Starting at 0 makes every
// column's range include the zero line.
Waveform::Waveform(int columns, std::int64_t totalFrames)
    : totalFrames_(std::max<std::int64_t>(totalFrames, 1)),
      low_(static_cast<std::size_t>(std::max(columns, 1)), 0.0f),
      high_(static_cast<std::size_t>(std::max(columns, 1)), 0.0f) {}

void Waveform::add(const float* samples, int frames) {
    const auto columnCount = static_cast<std::int64_t>(low_.size());
    for (int i = 0; i < frames; ++i, ++position_) {
        // With 1000 columns over 44100 frames, position 441 lands in column 10; samples past the
        // total go to the last column.
        const std::int64_t column = std::min(position_ * columnCount / totalFrames_, columnCount - 1);
        const auto index = static_cast<std::size_t>(column);
        low_[index] = std::min(low_[index], samples[i]);
        high_[index] = std::max(high_[index], samples[i]);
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

// Returns 0 when nothing was added, avoiding 0 / 0.
double LevelMeter::rms() const {
    return count_ == 0 ? 0.0 : std::sqrt(sumOfSquares_ / static_cast<double>(count_));
}

}  // namespace render
