// Recording a live take: the audio thread hands every block of the two outputs to a ring, and a disk
// thread of the recorder's own writes them to the file with libsndfile. The file is written under its
// own name from the first block on and its header is brought up to date every few seconds, so that a
// crash or a power cut leaves a file that plays up to its last update. A WAV file turns into RF64 by
// itself before it reaches 4 GB.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "live/SpscRing.h"

struct sf_private_tag;

namespace live {

class Recorder {
public:
    struct Settings {
        std::string path;  // .wav (RF64 once it grows past 4 GB), .w64 or .caf
        bool overwrite = false;
        int sampleRate = 48000;
        // How often the header is brought up to date and the file flushed to the disk.
        std::chrono::milliseconds headerInterval{2000};
        // How much audio the ring holds while the disk is slow.
        double bufferSeconds = 10.0;
    };

    // The checks the constructor makes before it creates anything, so that a command line that cannot
    // record fails before it reaches the server: throws LiveError for a file type that cannot keep a
    // take safe, or a file that exists (unless `overwrite`). Any thread.
    static void checkPath(const std::string& path, bool overwrite);

    // Creates the file and starts the disk thread. Throws LiveError for a file that exists (unless
    // `overwrite`), one that cannot be created, or a type that cannot keep a take safe as it grows.
    // Control thread.
    explicit Recorder(const Settings& settings);
    // Finishes the file, as finish() does.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Audio thread: queues `frames` frames of the two outputs. When the ring has no room for all of them
    // the block is left out and counted as an overrun; this never waits and never allocates.
    void push(const float* left, const float* right, std::uint32_t frames) noexcept;

    // Writes what is queued, brings the header up to date and closes the file. Control thread, once no
    // push can run any more (the JACK client is deactivated or gone). Calling it again does nothing.
    void finish() noexcept;

    const std::string& path() const noexcept { return path_; }
    int sampleRate() const noexcept { return sampleRate_; }
    // Any thread.
    std::int64_t framesWritten() const noexcept { return framesWritten_.load(std::memory_order_relaxed); }
    std::uint32_t overruns() const noexcept { return overruns_.load(std::memory_order_relaxed); }
    std::int64_t droppedFrames() const noexcept { return droppedFrames_.load(std::memory_order_relaxed); }
    // Whether the disk refused a write (a full disk, say); from then on the take ends where the file
    // ends, and failure() tells why.
    bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }
    std::string failure() const;

private:
    void runDiskThread() noexcept;
    // Writes what the ring holds; false once the disk has failed.
    void drain() noexcept;
    void updateHeader() noexcept;
    void fail(const std::string& why) noexcept;

    const std::string path_;
    const int sampleRate_;
    const std::chrono::milliseconds headerInterval_;
    SpscRing<float> ring_;  // interleaved frames: left, right
    sf_private_tag* file_ = nullptr;

    std::atomic<std::int64_t> framesWritten_{0};
    std::atomic<std::uint32_t> overruns_{0};
    std::atomic<std::int64_t> droppedFrames_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};
    std::string failure_;  // written once, before failed_ is set
    std::thread disk_;
};

}  // namespace live
