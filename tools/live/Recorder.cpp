#include "live/Recorder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "live/LiveError.h"

namespace live {

namespace {

// How long the disk thread sleeps when the ring is empty. The audio thread never wakes it (that would be
// a system call on the audio path), so it looks by itself: at 48 kHz a ring of ten seconds is a small
// fraction full after one sleep.
constexpr std::chrono::milliseconds kDiskPoll{20};

// The file types whose header can be rewritten at any time and that hold more than 4 GB: WAV through
// RF64, Wave64 and CAF, all in 32-bit float, which keeps the outputs exactly as they were played.
int fileFormatFor(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".wav") {
        return SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    }
    if (extension == ".w64") {
        return SF_FORMAT_W64 | SF_FORMAT_FLOAT;
    }
    if (extension == ".caf") {
        return SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    }
    throw LiveError("cannot record into " + path +
                    ": use a .wav, .w64 or .caf file, whose header keeps a growing take safe");
}

std::size_t ringFloats(double seconds, int sampleRate) {
    return 2 * static_cast<std::size_t>(std::max(1.0, seconds * sampleRate));
}

std::string existsMessage(const std::string& path) {
    return path + " exists already; add --force to record over it";
}

}  // namespace

void Recorder::checkPath(const std::string& path, bool overwrite) {
    fileFormatFor(path);
    struct stat status {};
    if (!overwrite && ::lstat(path.c_str(), &status) == 0) {
        throw LiveError(existsMessage(path));
    }
}

Recorder::Recorder(const Settings& settings)
    : path_(settings.path),
      sampleRate_(settings.sampleRate),
      headerInterval_(settings.headerInterval),
      ring_(ringFloats(settings.bufferSeconds, settings.sampleRate)) {
    const int format = fileFormatFor(path_);
    // O_EXCL makes "does it exist" and "create it" one step, so no other program's file is lost between.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (settings.overwrite ? O_TRUNC : O_EXCL);
    const int descriptor = ::open(path_.c_str(), flags, 0666);
    if (descriptor < 0) {
        if (errno == EEXIST) {
            throw LiveError(existsMessage(path_));
        }
        throw LiveError("cannot record into " + path_ + ": " + std::strerror(errno));
    }
    SF_INFO info{};
    info.samplerate = sampleRate_;
    info.channels = 2;
    info.format = format;
    file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
        ::close(descriptor);
        ::unlink(path_.c_str());
        throw LiveError("cannot record into " + path_ + ": " + sf_strerror(nullptr));
    }
    // A plain WAV header for as long as the take stays below 4 GB, RF64 from then on.
    sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // A header from the start, so that even a take cut off in its first seconds is a file that opens.
    updateHeader();
    disk_ = std::thread([this] { runDiskThread(); });
}

Recorder::~Recorder() { finish(); }

void Recorder::push(const float* left, const float* right, std::uint32_t frames) noexcept {
    const std::size_t floats = 2 * static_cast<std::size_t>(frames);
    if (floats > ring_.writeSpace()) {
        overruns_.fetch_add(1, std::memory_order_relaxed);
        droppedFrames_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    // The ring holds an even number of floats and frames go in whole, so no frame is split between the
    // two spans.
    const SpscRing<float>::Spans room = ring_.writeSpans(floats);
    std::uint32_t frame = 0;
    for (std::span<float> span : {room.first, room.second}) {
        for (std::size_t i = 0; i < span.size(); i += 2, ++frame) {
            span[i] = left[frame];
            span[i + 1] = right[frame];
        }
    }
    ring_.commitWrite(floats);
}

void Recorder::finish() noexcept {
    if (!disk_.joinable()) {
        return;
    }
    stopping_.store(true, std::memory_order_release);
    disk_.join();
    drain();
    updateHeader();
    sf_close(file_);
    file_ = nullptr;
}

std::string Recorder::failure() const { return failed() ? failure_ : std::string(); }

void Recorder::runDiskThread() noexcept {
    auto lastUpdate = std::chrono::steady_clock::now();
    while (!stopping_.load(std::memory_order_acquire)) {
        drain();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastUpdate >= headerInterval_) {
            updateHeader();
            lastUpdate = now;
        }
        std::this_thread::sleep_for(kDiskPoll);
    }
}

void Recorder::drain() noexcept {
    const std::size_t floats = ring_.readSpace();
    if (floats == 0) {
        return;
    }
    const SpscRing<float>::Spans queued = ring_.readSpans(floats);
    for (std::span<float> span : {queued.first, queued.second}) {
        // After a failure the audio is still taken off the ring, so that the audio thread does not count
        // overruns that are the disk's fault.
        if (span.empty() || failed()) {
            continue;
        }
        const sf_count_t frames = static_cast<sf_count_t>(span.size() / 2);
        const sf_count_t written = sf_writef_float(file_, span.data(), frames);
        framesWritten_.fetch_add(written, std::memory_order_relaxed);
        if (written != frames) {
            fail(sf_strerror(file_));
        }
    }
    ring_.commitRead(floats);
}

void Recorder::updateHeader() noexcept {
    // Also after a failed write: the header then tells how much of the take did reach the disk.
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    sf_write_sync(file_);
}

void Recorder::fail(const std::string& why) noexcept {
    try {
        failure_ = "the recording into " + path_ + " stopped: " + why;
    } catch (...) {
        // Without memory for the text the flag alone still stops the writes.
    }
    failed_.store(true, std::memory_order_release);
}

}  // namespace live
