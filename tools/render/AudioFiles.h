// Audio in and out through libsndfile: reading an input recording whole, choosing the output's file
// type and sample format, and writing the stereo result block by block.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace render {

class PendingFile;

// A recording held in memory, one array per channel.
struct AudioClip {
    double sampleRate = 44100.0;
    std::vector<std::vector<float>> channels;

    int channelCount() const { return static_cast<int>(channels.size()); }
    std::int64_t frames() const {
        return channels.empty() ? 0 : static_cast<std::int64_t>(channels[0].size());
    }
};

// Reads any file libsndfile knows, mono or stereo. Throws RenderError for a missing or unreadable file,
// a file that is not audio, or one with more than two channels.
AudioClip readAudioFile(const std::string& path);

struct OutputFormat {
    int sndfileFormat = 0;    // major type | sample subtype
    std::string description;  // for the summary, e.g. "WAV, 32-bit float"
};

// The file type comes from the output's extension; `sampleFormat` is one of pcm16, pcm24, pcm32, float or
// double, or empty for the type's natural choice. Throws RenderError for an unknown extension or format,
// or a combination the type cannot hold.
OutputFormat chooseOutputFormat(const std::string& path, const std::string& sampleFormat);

// Writes interleaved stereo frames into a pending file.
class AudioFileWriter {
public:
    AudioFileWriter(PendingFile& file, const OutputFormat& format, double sampleRate);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const float* left, const float* right, int frames);
    // Finishes the file's header; the pending file can be committed afterwards.
    void close();

private:
    const std::string& target() const;

    PendingFile& file_;
    SNDFILE* sndfile_ = nullptr;
    std::vector<float> interleaved_;
};

}  // namespace render
