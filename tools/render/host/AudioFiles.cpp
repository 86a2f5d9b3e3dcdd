/*
 * Moves audio between libsndfile and the float arrays, one per channel, that the render works
 * with. On the way in, a source is opened and measured in its constructor, and each read() then
 * advances one position and fills up with silence past the end. On the way out,
 * chooseOutputFormat() turns a path and an option into the format that an AudioFileWriter is built
 * with; write() interleaves each block and close() finishes the output and reports a failure to do
 * so. Both directions keep an interleaving buffer between blocks, and all failures leave as
 * exceptions.
 */
#include "AudioFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "PendingFile.h"
#include "RenderError.h"

namespace render {

namespace {

// One accepted file extension. `naturalSubtype` is the sample format taken when the user names
// none, and it must also occur in kSampleTypes, since chooseOutputFormat() looks it up there.
struct FileType {
    const char* extension;
    int major;
    const char* name;
    int naturalSubtype;
};

// Extensions stand in lower case without the dot, as lowerExtension() returns them. A type with
// two spellings needs two rows, as AIFF has. FLAC holds integers only, so its natural choice is
// 24-bit PCM rather than float.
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

// The first text is compared exactly with the user's option, the last goes into the summary and
// into error messages. A new row also needs its byte size in the stream constructor of
// AudioFileWriter, where a subtype that is not listed counts as 4 bytes.
constexpr SampleType kSampleTypes[] = {
    {"pcm16", SF_FORMAT_PCM_16, "16-bit PCM"},    {"pcm24", SF_FORMAT_PCM_24, "24-bit PCM"},
    {"pcm32", SF_FORMAT_PCM_32, "32-bit PCM"},    {"float", SF_FORMAT_FLOAT, "32-bit float"},
    {"double", SF_FORMAT_DOUBLE, "64-bit float"},
};

// Gives the text after the last dot in lower case: "mix.WAV" gives "wav". A path without a dot
// gives an empty text, which matches no row of kFileTypes.
std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "takes.v2/mix" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string extension = path.substr(dot + 1);
    // The character goes in as unsigned because std::tolower is undefined for negative values,
    // which a plain char can have for bytes beyond ASCII.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Frames decoded at a time when an MPEG file is counted.
constexpr sf_count_t kCountingFrames = 65'536;

// Puts four bytes together with the lowest first, whatever the machine's own byte order: 0x10,
// 0x02, 0, 0 gives 528. Each byte is widened before its shift, so that the top one cannot run into
// a sign bit.
std::uint32_t littleEndian(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}

// libsndfile reads a WAV file whose data chunk runs past the end of the file as far as it goes and says
// nothing; the chunk's own length tells how much the file was meant to hold. Streams that write no
// length (0 or 0xFFFFFFFF) promise nothing. Returns a warning, or an empty text.
std::string waveCutOff(const std::string& path, const std::string& name, const SF_INFO& info) {
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) {
        return {};
    }
    std::ifstream file(path, std::ios::binary);
    unsigned char riff[12] = {};
    // Only plain RIFF files are walked. The twelve bytes are the RIFF tag, its length and the form
    // type, so the first chunk header follows directly.
    if (!file.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0) {
        return {};
    }
    std::uint32_t blockAlign = 0;
    // The number of chunks is bounded, so a damaged or odd file cannot keep the walk going; a data
    // chunk that is not found within 64 gives no warning.
    for (int chunk = 0; chunk < 64; ++chunk) {
        unsigned char header[8] = {};
        if (!file.read(reinterpret_cast<char*>(header), sizeof header)) {
            return {};
        }
        const std::uint32_t length = littleEndian(header + 4);
        // The body's start is kept because the step to the next chunk is reckoned from it, however
        // much of the chunk has been read by then.
        const std::streamoff body = file.tellg();
        if (std::memcmp(header, "fmt ", 4) == 0 && length >= 14) {
            unsigned char format[14] = {};
            file.read(reinterpret_cast<char*>(format), sizeof format);
            // Bytes 12 and 13 of the format chunk hold the size of one frame over all channels,
            // which turns byte counts into frames below.
            blockAlign = std::uint32_t{format[12]} | (std::uint32_t{format[13]} << 8);
        } else if (std::memcmp(header, "data", 4) == 0) {
            file.seekg(0, std::ios::end);
            const auto available = static_cast<std::uint64_t>(file.tellg() - body);
            // A block size still at zero means that no usable format chunk came before the data;
            // leaving here also keeps the divisions below from dividing by zero.
            if (length == 0 || length == 0xFFFFFFFF || length <= available || blockAlign == 0) {
                return {};
            }
            // With 8-byte frames, a data length of 8000 and 6000 bytes left in the file, the text
            // says 1000 frames promised and 750 held.
            return "input " + name + " is cut off: its header promises " +
                   std::to_string(length / blockAlign) + " frames, it holds " +
                   std::to_string(available / blockAlign);
        }
        // RIFF chunks are padded to an even length and the padding is not counted in the length: a
        // chunk of 7 bytes is followed by the next one 8 bytes after its body began.
        file.seekg(body + static_cast<std::streamoff>(length + (length & 1)));
    }
    return {};
}

// A single write() may take only part of the bytes, as a pipe often does, so the loop goes on from
// where it stopped: of 100 bytes with 60 taken, the next call offers the last 40. An interrupted
// call is repeated. On false, errno still holds the reason, which the callers put into their
// messages.
bool writeAll(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// The first channel's length stands for the whole clip. read() applies it to each channel, so all
// channels must be equally long.
std::int64_t ClipSource::frames() const {
    return clip_.channels.empty() ? 0 : static_cast<std::int64_t>(clip_.channels[0].size());
}

void ClipSource::read(float* const* channels, int frames) {
    // What is left is limited to the block: with 1000 frames in the clip, position 768 and a block
    // of 512, 232 frames are copied and 280 are silent. At the end it is 0, and the position stays
    // there.
    const std::int64_t available = std::clamp<std::int64_t>(this->frames() - position_, 0, frames);
    for (std::size_t c = 0; c < clip_.channels.size(); ++c) {
        const float* from = clip_.channels[c].data() + position_;
        std::copy(from, from + available, channels[c]);
        std::fill(channels[c] + available, channels[c] + frames, 0.0f);
    }
    position_ += available;
}

namespace {

// Copies standard input into a temporary file that has no name, and returns its descriptor.
int spoolStandardInput() {
    // Reading from a terminal would wait for typed input with no sign of what is missing, so it is
    // refused first.
    if (::isatty(STDIN_FILENO)) {
        throw RenderError("the input is standard input (-), which is a terminal; pipe a WAV stream into it");
    }
    // An empty TMPDIR counts as unset; otherwise the file would land in the root folder.
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/vornelio-render-input-XXXXXX";
    // mkstemp writes the name it chose over the X's, so the text must be writable, and the unlink
    // after it removes that very name. The data stays reachable through the descriptor until that
    // is closed.
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        throw RenderError("cannot copy standard input into " + pattern + ": " + std::strerror(errno));
    }
    ::unlink(pattern.c_str());
    std::vector<char> buffer(65'536);
    // Copies until read() returns 0, the end of the stream. For a pipe this means waiting until
    // its writers have closed it.
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got == 0) {
            return descriptor;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || !writeAll(descriptor, buffer.data(), static_cast<std::size_t>(got))) {
            // The reason is taken before close(), which may change errno.
            const std::string reason = std::strerror(errno);
            ::close(descriptor);
            throw RenderError("cannot copy standard input into a temporary file: " + reason);
        }
    }
}

}  // namespace

// Sets up everything that the accessors report: after it, the channel count, the rate and the
// length are known. Spooling comes first, since all later steps go through path_, while messages
// use name_.
FileSource::FileSource(const std::string& path) : name_(path), path_(path) {
    if (path == kStandardStream) {
        name_ = "standard input";
        spool_.number = spoolStandardInput();
        // Opening this path on Linux gives a fresh view of the unnamed file that starts at its
        // beginning, although the spool's own descriptor stands at the end after the copying. It
        // also lets open() run more than once.
        path_ = "/proc/self/fd/" + std::to_string(spool_.number);
    }
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) {
        throw RenderError("cannot open input " + name_ + ": " + std::strerror(errno));
    }
    // A folder passes stat(), so it gets its own message here instead of a decoder's error.
    if (S_ISDIR(status.st_mode)) {
        throw RenderError("input " + name_ + " is a folder, not an audio file");
    }
    open();
    if (info_.channels < 1 || info_.channels > 2) {
        throw RenderError("input " + name_ + " has " + std::to_string(info_.channels) +
                          " channels; only mono and stereo are played");
    }
    frames_ = info_.frames;
    if ((info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // The count comes from a header that a cut file overstates, or from the file's size: decode
        // the whole file once to know its length, then start again from its beginning.
        std::vector<float> scratch(static_cast<std::size_t>(kCountingFrames * info_.channels));
        frames_ = 0;
        // The counted length replaces the header's and is what read() trusts; the loop ends when
        // the decoder delivers nothing more.
        for (sf_count_t got; (got = sf_readf_float(file_.get(), scratch.data(), kCountingFrames)) > 0;) {
            frames_ += got;
        }
        // Closing and opening anew brings the decoder back to the first frame without relying on a
        // seek in a compressed stream.
        file_.reset();
        open();
    } else if (const std::string cut = waveCutOff(path_, name_, info_); !cut.empty()) {
        warnings_.push_back(cut);
    }
}

FileSource::Descriptor::~Descriptor() {
    if (number >= 0) {
        ::close(number);
    }
}

// Fills info_ along with file_. With no file to ask, libsndfile keeps the error of a failed open
// under a null handle, so it is fetched from there. A system error is told apart from content that
// libsndfile does not understand.
void FileSource::open() {
    file_.reset(sf_open(path_.c_str(), SFM_READ, &info_));
    if (file_ == nullptr) {
        const int error = sf_error(nullptr);
        if (error == SF_ERR_SYSTEM) {
            throw RenderError("cannot read input " + name_ + ": " + sf_strerror(nullptr));
        }
        throw RenderError("input " + name_ + " is not an audio file that can be read (" +
                          sf_strerror(nullptr) + ")");
    }
}

// Decodes into the interleaved buffer, then spreads it over the channel arrays. The buffer only
// grows, so blocks of a steady size allocate once.
void FileSource::read(float* const* channels, int frames) {
    const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(info_.channels);
    if (interleaved_.size() < count) {
        interleaved_.resize(count);
    }
    sf_count_t got = 0;
    if (position_ < frames_) {
        const sf_count_t wanted = std::min<sf_count_t>(frames, frames_ - position_);
        got = sf_readf_float(file_.get(), interleaved_.data(), wanted);
        if (got < wanted) {
            // The file shrank under the tool, or its decoder gave up: the rest is silence.
            warnings_.push_back("input " + name_ + " ended after " + std::to_string(position_ + got) +
                                " of " + std::to_string(frames_) + " frames; the rest is played as silence");
            // Shortening the length to what really came keeps later calls from decoding again and
            // from repeating the warning. With 1000 frames promised, position 512 and only 100
            // delivered, both the length and the position become 612.
            frames_ = position_ + got;
        }
    }
    for (int channel = 0; channel < info_.channels; ++channel) {
        float* out = channels[channel];
        for (sf_count_t i = 0; i < got; ++i) {
            // Frame i of channel c lies at i * channels + c: in stereo, frame 3 of the second
            // channel is element 7.
            out[i] = interleaved_[static_cast<std::size_t>(i * info_.channels + channel)];
        }
        std::fill(out + got, out + frames, 0.0f);
    }
    position_ += got;
}

OutputFormat chooseOutputFormat(const std::string& path, const std::string& sampleFormat) {
    const std::string extension = path == kStandardStream ? "wav" : lowerExtension(path);
    const FileType* type = nullptr;
    for (const FileType& candidate : kFileTypes) {
        if (extension == candidate.extension) {
            type = &candidate;
        }
    }
    if (type == nullptr) {
        throw UsageError("cannot tell the output type of " + path +
                         " from its extension; use .wav, .flac, .aiff, .caf, .w64 or .au");
    }

    const SampleType* sample = nullptr;
    for (const SampleType& candidate : kSampleTypes) {
        // Without an option the type's natural subtype picks the row, so "wav" gives 32-bit float
        // and "flac" 24-bit PCM; with one, the option's text does.
        if (sampleFormat.empty() ? candidate.subtype == type->naturalSubtype
                                 : sampleFormat == candidate.option) {
            sample = &candidate;
        }
    }
    if (sample == nullptr) {
        throw UsageError("unknown sample format \"" + sampleFormat +
                         "\"; use pcm16, pcm24, pcm32, float or double");
    }

    // libsndfile checks a complete description, so the probe carries an ordinary rate and channel
    // count; only the pairing of type and subtype is in question. FLAC with "float" fails here,
    // before any output is opened.
    SF_INFO probe{};
    probe.samplerate = 44100;
    probe.channels = 2;
    probe.format = type->major | sample->subtype;
    if (sf_format_check(&probe) == 0) {
        throw UsageError(std::string(type->name) + " cannot hold " + sample->name +
                         " samples; choose another --format");
    }
    const bool floating = sample->subtype == SF_FORMAT_FLOAT || sample->subtype == SF_FORMAT_DOUBLE;
    return OutputFormat{probe.format, std::string(type->name) + ", " + sample->name, !floating};
}

// Writes through the pending file's descriptor, which remains the pending file's to close.
AudioFileWriter::AudioFileWriter(PendingFile& file, const OutputFormat& format, int sampleRate, int channels)
    : target_(file.target()), channels_(channels) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format.sndfileFormat;
    open(file.descriptor(), info);
    // No PEAK chunk: libsndfile stamps it with the time of writing, and the same render must give the
    // same bytes. The summary gives the peaks instead.
    sf_command(sndfile_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

// Writes the whole header by hand before libsndfile sees the stream, since a pipe cannot be
// returned to for filling in lengths. The caller must then write exactly `frames` frames, because
// nothing corrects the header later.
AudioFileWriter::AudioFileWriter(const OutputFormat& format, int sampleRate, int channels,
                                 std::int64_t frames)
    : target_("standard output"), channels_(channels) {
    if (::isatty(STDOUT_FILENO)) {
        throw RenderError(
            "the output is standard output (-), which is a terminal; pipe it into a program "
            "or redirect it into a file");
    }
    const int subtype = format.sndfileFormat & SF_FORMAT_SUBMASK;
    const bool floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    const std::uint32_t sampleBytes = subtype == SF_FORMAT_PCM_16   ? 2
                                      : subtype == SF_FORMAT_PCM_24 ? 3
                                      : subtype == SF_FORMAT_DOUBLE ? 8
                                                                    : 4;
    const auto blockAlign = static_cast<std::uint32_t>(channels) * sampleBytes;
    // A length beyond what the header can hold is written as the largest, as streams do.
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * blockAlign;
    // The integer header is 12 bytes of RIFF and WAVE, 24 of format chunk and 8 of data chunk
    // header: 44. Float adds 2 bytes to the format chunk and a 12-byte fact chunk: 58.
    const std::uint32_t headerBytes = floating ? 58 : 44;
    const auto limited = [](std::uint64_t value) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFF));
    };
    std::string header;
    const auto text = [&](const char* four) { header.append(four, 4); };
    const auto number = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            header += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    text("RIFF");
    // The RIFF length leaves out its own tag and length field, hence the 8. Stereo float with 1000
    // frames has 8000 data bytes and gives 8050.
    number(limited(dataBytes + headerBytes - 8), 4);
    text("WAVE");
    text("fmt ");
    number(floating ? 18 : 16, 4);
    number(floating ? 3 : 1, 2);  // IEEE float or integer PCM
    number(static_cast<std::uint32_t>(channels), 2);
    number(static_cast<std::uint32_t>(sampleRate), 4);
    number(static_cast<std::uint32_t>(sampleRate) * blockAlign, 4);
    number(blockAlign, 2);
    number(sampleBytes * 8, 2);
    if (floating) {
        number(0, 2);  // no extension of the format
        text("fact");
        number(4, 4);
        number(limited(static_cast<std::uint64_t>(frames)), 4);
    }
    text("data");
    number(limited(dataBytes), 4);
    if (!writeAll(STDOUT_FILENO, header.data(), header.size())) {
        throw RenderError("cannot write standard output: " + std::string(std::strerror(errno)));
    }
    // The samples as raw little-endian data, converted and clipped as for a WAV file, through a sink that
    // only appends: libsndfile would take a descriptor that is not at its start for an embedded file.
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
    // The sink lives on the heap and belongs to the writer, because libsndfile keeps its address
    // and calls back through it until sf_close(). The destructor closes the file before the
    // members go.
    stream_ = std::make_unique<StreamSink>();
    stream_->descriptor = STDOUT_FILENO;
    // Length and position are both the number of bytes taken so far, and a seek moves nothing, so
    // libsndfile sees a file that stands at its end.
    static SF_VIRTUAL_IO appendOnly = {
        [](void* sink) { return static_cast<StreamSink*>(sink)->written; },
        [](sf_count_t, int, void* sink) { return static_cast<StreamSink*>(sink)->written; },
        [](void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](const void* bytes, sf_count_t count, void* sink) -> sf_count_t {
            auto* stream = static_cast<StreamSink*>(sink);
            if (!writeAll(stream->descriptor, static_cast<const char*>(bytes),
                          static_cast<std::size_t>(count))) {
                // Reporting no bytes makes the frame count come out short, which write() turns
                // into an exception.
                return 0;
            }
            stream->written += count;
            return count;
        },
        [](void* sink) { return static_cast<StreamSink*>(sink)->written; },
    };
    sndfile_ = sf_open_virtual(&appendOnly, SFM_WRITE, &info, stream_.get());
    checkOpened();
}

void AudioFileWriter::open(int descriptor, SF_INFO info) {
    sndfile_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    checkOpened();
}

void AudioFileWriter::checkOpened() {
    if (sndfile_ == nullptr) {
        throw RenderError("cannot write " + target_ + ": " + sf_strerror(nullptr));
    }
    // Integer samples beyond full scale are clipped rather than wrapped around (the render counts them).
    sf_command(sndfile_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Closes the file when close() was not reached, for example while an exception passes. The result
// of sf_close() is dropped here, so a caller that must know whether the output is complete has to
// call close().
AudioFileWriter::~AudioFileWriter() {
    if (sndfile_ != nullptr) {
        sf_close(sndfile_);
    }
}

// Interleaves the block in the layout that FileSource::read() takes apart. Fewer frames accepted
// than offered, as on a full disk, is an error and not a reason to try again.
void AudioFileWriter::write(const float* const* channels, int frames) {
    const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    if (interleaved_.size() < count) {
        interleaved_.resize(count);
    }
    for (int c = 0; c < channels_; ++c) {
        for (int i = 0; i < frames; ++i) {
            interleaved_[static_cast<std::size_t>(i * channels_ + c)] = channels[c][i];
        }
    }
    if (sf_writef_float(sndfile_, interleaved_.data(), frames) != frames) {
        throw RenderError("cannot write " + target_ + ": " + sf_strerror(sndfile_));
    }
}

void AudioFileWriter::close() {
    SNDFILE* file = sndfile_;
    // The member is cleared before closing, so neither a second close() nor the destructor closes
    // the handle again, even when this one throws.
    sndfile_ = nullptr;
    if (file != nullptr && sf_close(file) != 0) {
        throw RenderError("cannot finish " + target_ + ": " + sf_strerror(nullptr));
    }
}

}  // namespace render
