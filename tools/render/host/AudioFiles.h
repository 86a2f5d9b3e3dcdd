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

// The name that stands for standard input or standard output in place of a file's.
inline constexpr const char* kStandardStream = "-";

// A file of any type that libsndfile reads, mono or stereo, streamed. Opening reads only the header,
// apart from MPEG files, whose header count is an estimate at best: they are decoded once to count
// their frames. Throws RenderError for a missing or unreadable file, a file that is not audio, or one
// with more than two channels. The path "-" reads standard input, which is first copied into an
// unnamed temporary file (in TMPDIR, or /tmp), since the render needs the input's length before it
// starts and a stream written to a pipe cannot say it in its header.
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

    std::string name_;  // for messages: the path, or "standard input"
    std::string path_;  // what is opened: the path, or the temporary copy of standard input
    // The temporary copy's descriptor, closed after the file that reads it, also when the constructor
    // gives up.
    struct Descriptor {
        int number = -1;
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
        ~Descriptor();
    } spool_;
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

// The file type comes from the output's extension ("-", standard output, is WAV); `sampleFormat` is one
// of pcm16, pcm24, pcm32, float or double, or empty for the type's natural choice. Throws UsageError for
// an unknown extension or format, or a combination the type cannot hold.
OutputFormat chooseOutputFormat(const std::string& path, const std::string& sampleFormat);

// Writes frames of `channels` channels, interleaving them, into a pending file, or as a WAV stream to
// standard output.
class AudioFileWriter {
public:
    AudioFileWriter(PendingFile& file, const OutputFormat& format, int sampleRate, int channels);
    // A WAV stream of `frames` frames, which need not be seekable (a pipe): the header, written first,
    // gives the length that the render will have, as sox does; the samples follow as libsndfile converts
    // them for a WAV file. Throws RenderError when standard output is a terminal.
    AudioFileWriter(const OutputFormat& format, int sampleRate, int channels, std::int64_t frames);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    void write(const float* const* channels, int frames);
    // Finishes the file's header; the pending file can be committed afterwards.
    void close();

private:
    void open(int descriptor, SF_INFO info);
    void checkOpened();

    // Where a stream's samples go: a descriptor that is only written to, and what it has taken.
    struct StreamSink {
        int descriptor = -1;
        sf_count_t written = 0;
    };
    std::unique_ptr<StreamSink> stream_;

    std::string target_;
    int channels_;
    SNDFILE* sndfile_ = nullptr;
    std::vector<float> interleaved_;
};

}  // namespace render
