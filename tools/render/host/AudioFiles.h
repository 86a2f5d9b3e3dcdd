// Audio in and out through libsndfile: the input streamed block by block, the output's file type and
// sample format, and the output written block by block. Neither side holds more than a block.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace render {

class PendingFile;

// Where the render's input comes from, a block at a time.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual int channelCount() const = 0;
    virtual int sampleRate() const = 0;
    // Exactly the frames that read() delivers before it turns to silence.
    virtual std::int64_t frames() const = 0;
    // The next `frames` frames of every channel, one array per channel; past the end, silence.
    virtual void read(float* const* channels, int frames) = 0;
};

// A recording held in memory, one array per channel: the demo's synthesized phrase.
struct AudioClip {
    int sampleRate = 44'100;
    std::vector<std::vector<float>> channels;
};

class ClipSource : public AudioSource {
public:
    explicit ClipSource(AudioClip clip) : clip_(std::move(clip)) {}
    int channelCount() const override { return static_cast<int>(clip_.channels.size()); }
    int sampleRate() const override { return clip_.sampleRate; }
    std::int64_t frames() const override;
    void read(float* const* channels, int frames) override;

private:
    AudioClip clip_;
    std::int64_t position_ = 0;
};

// A file of any type that libsndfile reads, mono or stereo, streamed. Opening reads only the header,
// apart from MPEG files, whose header count is an estimate at best: they are decoded once to count
// their frames. Throws RenderError for a missing or unreadable file, a file that is not audio, or one
// with more than two channels.
class FileSource : public AudioSource {
public:
    explicit FileSource(const std::string& path);

    int channelCount() const override { return info_.channels; }
    int sampleRate() const override { return info_.samplerate; }
    std::int64_t frames() const override { return frames_; }
    void read(float* const* channels, int frames) override;

    // What the file's header promises and the file does not hold, one line each.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    void open();

    struct Closer {
        void operator()(SNDFILE* file) const { sf_close(file); }
    };

    std::string path_;
    std::unique_ptr<SNDFILE, Closer> file_;  // closed also when the constructor gives up
    SF_INFO info_{};
    std::int64_t frames_ = 0;
    std::int64_t position_ = 0;
    std::vector<float> interleaved_;
    std::vector<std::string> warnings_;
};

struct OutputFormat {
    int sndfileFormat = 0;    // major type | sample subtype
    std::string description;  // for the summary, e.g. "WAV, 32-bit float"
    bool clips = false;       // integer samples: what lies beyond full scale cannot be written
};

// The file type comes from the output's extension; `sampleFormat` is one of pcm16, pcm24, pcm32, float or
// double, or empty for the type's natural choice. Throws UsageError for an unknown extension or format,
// or a combination the type cannot hold.
OutputFormat chooseOutputFormat(const std::string& path, const std::string& sampleFormat);

// Writes frames of `channels` channels, interleaving them, into a pending file.
class AudioFileWriter {
public:
    AudioFileWriter(PendingFile& file, const OutputFormat& format, int sampleRate, int channels);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const float* const* channels, int frames);
    // Finishes the file's header; the pending file can be committed afterwards.
    void close();

private:
    const std::string& target() const;

    PendingFile& file_;
    int channels_;
    SNDFILE* sndfile_ = nullptr;
    std::vector<float> interleaved_;
};

}  // namespace render
