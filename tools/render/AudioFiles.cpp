/*
 * Moves audio between sound files and float arrays in memory, turning failures into RenderError.
 * Reading loads the entire recording and splits it into one array per channel. For output, the
 * path and the requested sample format are first resolved to a libsndfile format, and a writer is
 * then opened with it on the pending file's descriptor. Blocks of left and right samples follow,
 * and close() comes last, because only there is a failure to finish the file reported.
 */
#include "AudioFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "PendingFile.h"
#include "RenderError.h"

namespace render {

namespace {

struct FileType {
    const char* extension;
    int major;
    const char* name;
    int naturalSubtype;
};

// The last column is the subtype taken when no sample format is asked for. FLAC stores only
// integer samples, so it gets 24-bit PCM where the others get float. Extensions are in lower case
// to match what lowerExtension() returns.
constexpr FileType kFileTypes[] = {
    {"wav", SF_FORMAT_WAV, "WAV", SF_FORMAT_FLOAT},     {"w64", SF_FORMAT_W64, "Wave64", SF_FORMAT_FLOAT},
    {"aif", SF_FORMAT_AIFF, "AIFF", SF_FORMAT_FLOAT},   {"aiff", SF_FORMAT_AIFF, "AIFF", SF_FORMAT_FLOAT},
    {"caf", SF_FORMAT_CAF, "CAF", SF_FORMAT_FLOAT},     {"au", SF_FORMAT_AU, "AU", SF_FORMAT_FLOAT},
    {"flac", SF_FORMAT_FLAC, "FLAC", SF_FORMAT_PCM_24},
};

struct SampleType {
    const char* option;
    int subtype;
    const char* name;
};

constexpr SampleType kSampleTypes[] = {
    {"pcm16", SF_FORMAT_PCM_16, "16-bit PCM"},    {"pcm24", SF_FORMAT_PCM_24, "24-bit PCM"},
    {"pcm32", SF_FORMAT_PCM_32, "32-bit PCM"},    {"float", SF_FORMAT_FLOAT, "32-bit float"},
    {"double", SF_FORMAT_DOUBLE, "64-bit float"},
};

// Gives the text after the last dot in lower case, so "out/Take.WAV" yields "wav". A dot before
// the last slash belongs to a folder: "mix.v2/take" yields an empty text, which matches no row of
// kFileTypes.
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

AudioClip readAudioFile(const std::string& path) {
    struct stat status {};
    // Checking the path first gives a missing file the system's own reason through errno, and lets
    // a folder have its own message.
    if (::stat(path.c_str(), &status) != 0) {
        throw RenderError("cannot open input " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        throw RenderError("input " + path + " is a folder, not an audio file");
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // There is no handle after a failed open, so the error is asked for with a null one. A
        // system error means that reading failed; other codes mean the content was not accepted.
        const int error = sf_error(nullptr);
        if (error == SF_ERR_SYSTEM) {
            throw RenderError("cannot read input " + path + ": " + sf_strerror(nullptr));
        }
        throw RenderError("input " + path + " is not an audio file that can be read (" +
                          sf_strerror(nullptr) + ")");
    }
    if (info.channels < 1 || info.channels > 2) {
        sf_close(file);
        throw RenderError("input " + path + " has " + std::to_string(info.channels) +
                          " channels; only mono and stereo are played");
    }

    // libsndfile delivers the channels interleaved, and a count in frames covers one sample for
    // each channel. 1000 stereo frames need 2000 floats.
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) *
                                   static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (read != info.frames) {
        throw RenderError("input " + path + " ends early: read " + std::to_string(read) + " of " +
                          std::to_string(info.frames) + " frames");
    }

    AudioClip clip;
    clip.sampleRate = info.samplerate;
    clip.channels.assign(static_cast<std::size_t>(info.channels),
                         std::vector<float>(static_cast<std::size_t>(read)));
    for (sf_count_t frame = 0; frame < read; ++frame) {
        for (int channel = 0; channel < info.channels; ++channel) {
            // In a stereo file, frame 3 of channel 1 comes from index 3 * 2 + 1 = 7.
            clip.channels[static_cast<std::size_t>(channel)][static_cast<std::size_t>(frame)] =
                interleaved[static_cast<std::size_t>(frame * info.channels + channel)];
        }
    }
    return clip;
}

OutputFormat chooseOutputFormat(const std::string& path, const std::string& sampleFormat) {
    const std::string extension = lowerExtension(path);
    const FileType* type = nullptr;
    for (const FileType& candidate : kFileTypes) {
        if (extension == candidate.extension) {
            type = &candidate;
        }
    }
    if (type == nullptr) {
        throw RenderError("cannot tell the output type of " + path +
                          " from its extension; use .wav, .flac, .aiff, .caf, .w64 or .au");
    }

    const SampleType* sample = nullptr;
    for (const SampleType& candidate : kSampleTypes) {
        // With no format requested, the row is found by the type's natural subtype, otherwise by
        // its option text. For "take.flac" and an empty format this ends as "FLAC, 24-bit PCM".
        if (sampleFormat.empty() ? candidate.subtype == type->naturalSubtype
                                 : sampleFormat == candidate.option) {
            sample = &candidate;
        }
    }
    if (sample == nullptr) {
        throw RenderError("unknown sample format \"" + sampleFormat +
                          "\"; use pcm16, pcm24, pcm32, float or double");
    }

    // Asks libsndfile whether type and subtype go together before any file is opened, which turns
    // down float in FLAC, for example. The rate and channel count are filled in because the check
    // also rejects zeros there.
    SF_INFO probe{};
    probe.samplerate = 44100;
    probe.channels = 2;
    probe.format = type->major | sample->subtype;
    if (sf_format_check(&probe) == 0) {
        throw RenderError(std::string(type->name) + " cannot hold " + sample->name +
                          " samples; choose another --format");
    }
    return OutputFormat{probe.format, std::string(type->name) + ", " + sample->name};
}

AudioFileWriter::AudioFileWriter(PendingFile& file, const OutputFormat& format, double sampleRate)
    : file_(file) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    info.format = format.sndfileFormat;
    // SF_FALSE keeps sf_close() from closing the descriptor, which stays with the PendingFile.
    sndfile_ = sf_open_fd(file.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (sndfile_ == nullptr) {
        throw RenderError("cannot write " + target() + ": " + sf_strerror(nullptr));
    }
    // Integer samples beyond full scale are clipped rather than wrapped around.
    sf_command(sndfile_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Covers a writer that is dropped without close(), for instance while an exception unwinds. The
// result of sf_close() is ignored here.
AudioFileWriter::~AudioFileWriter() {
    if (sndfile_ != nullptr) {
        sf_close(sndfile_);
    }
}

const std::string& AudioFileWriter::target() const { return file_.target(); }

void AudioFileWriter::write(const float* left, const float* right, int frames) {
    // The buffer is a member so that later blocks of the same size reuse its memory.
    interleaved_.resize(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        interleaved_[static_cast<std::size_t>(2 * i)] = left[i];
        interleaved_[static_cast<std::size_t>(2 * i + 1)] = right[i];
    }
    if (sf_writef_float(sndfile_, interleaved_.data(), frames) != frames) {
        throw RenderError("cannot write " + target() + ": " + sf_strerror(sndfile_));
    }
}

// The member is cleared before sf_close() runs, so the destructor does not close the handle a
// second time if this throws. A repeated call does nothing.
void AudioFileWriter::close() {
    SNDFILE* file = sndfile_;
    sndfile_ = nullptr;
    if (file != nullptr && sf_close(file) != 0) {
        throw RenderError("cannot finish " + target() + ": " + sf_strerror(nullptr));
    }
}

}  // namespace render
