// The loop in the host's session: save and restore through the state interface.
//
// What is kept is the loop itself (content, channels, play and mark positions, direction, octave
// switch) and the parameter values, in the instrument's one saved state format (instrument/SavedState.h).
// It goes into a file of the session when the host offers state:makePath, its path stored mapped through
// state:mapPath (or as it is, without it) with the type atom:Path; without makePath the same bytes are
// stored as an atom:Chunk property. The host keeps the control ports' values itself, so a restore leaves
// the parameters to the ports: the values in the state are the ones the ports had.
//
// save may run at the same time as run, on another thread. It must save one instant and never read what
// the audio thread writes or frees meanwhile, which is the core's capture: this thread makes an array as
// long as the loop, and the audio thread copies the loop into it at the start of its next block (or, while
// the instance is not active, this thread copies it itself). The audio thread's part is that copy and
// nothing else: no allocation, no file, no lock. Encoding, writing the file and storing the property all
// happen here, after it.
//
// restore never runs at the same time as run. It reads the file and decodes it here; a missing, short or
// corrupt file, or one from another instrument or a later version, restores nothing, leaves the current
// loop playing and says why through log:log. A sound one becomes the loop at once while the instance is
// not active, or at the start of the next block while it is.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include <sys/stat.h>

#include "Lv2Instrument.h"
#include "instrument/SavedState.h"

namespace vornelio {

namespace {

// The name of the loop's file in the instance's namespace of the session.
constexpr char kLoopFileName[] = "loop.vrnl";
// How long a save waits for the audio thread's next block. Hosts run blocks all the time while an
// instance is active; one that has stopped gets no loop saved, and a line in its log.
constexpr std::chrono::milliseconds kCaptureTimeout{2000};

// The path features that a save or a restore offers, and paths that the host made and that go back to it.
struct PathFeatures {
    explicit PathFeatures(const LV2_Feature* const* features) noexcept
        : make(static_cast<const LV2_State_Make_Path*>(findLv2Feature(features, LV2_STATE__makePath))),
          map(static_cast<const LV2_State_Map_Path*>(findLv2Feature(features, LV2_STATE__mapPath))),
          free(static_cast<const LV2_State_Free_Path*>(findLv2Feature(features, LV2_STATE__freePath))) {}

    const LV2_State_Make_Path* make;
    const LV2_State_Map_Path* map;
    const LV2_State_Free_Path* free;
};

// A path the host allocated: freed through state:freePath, or with free() by hosts older than it.
class HostPath {
public:
    HostPath(const PathFeatures& features, char* path) noexcept : features_(features), path_(path) {}
    ~HostPath() { reset(nullptr); }
    HostPath(const HostPath&) = delete;
    HostPath& operator=(const HostPath&) = delete;
    const char* get() const noexcept { return path_; }
    void reset(char* path) noexcept {
        if (path_ != nullptr) {
            if (features_.free != nullptr) {
                features_.free->free_path(features_.free->handle, path_);
            } else {
                std::free(path_);
            }
        }
        path_ = path;
    }

private:
    const PathFeatures& features_;
    char* path_;
};

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool writeFile(const char* path, std::span<const std::uint8_t> bytes) noexcept {
    File file(std::fopen(path, "wb"));
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    return std::fclose(file.release()) == 0 && written;
}

// Reads the whole file into `bytes`. Null, or why it could not.
const char* readFile(const char* path, std::vector<std::uint8_t>& bytes) noexcept {
    File file(std::fopen(path, "rb"));
    if (!file) {
        return errno == ENOENT ? "the file is missing" : "the file cannot be opened";
    }
    struct stat status;
    if (fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) {
        return "it is not a file that can be read";
    }
    if (static_cast<std::uintmax_t>(status.st_size) > kMaxSavedStateSize) {
        return "the file is larger than any saved loop";
    }
    try {
        bytes.resize(static_cast<std::size_t>(status.st_size));
    } catch (const std::bad_alloc&) {
        return "there is no memory to read the file";
    }
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return "the file cannot be read";
    }
    return nullptr;
}

}  // namespace

LV2_State_Status Lv2Instrument::save(LV2_State_Store_Function store, LV2_State_Handle handle,
                                     const LV2_Feature* const* features) noexcept {
    const std::unique_ptr<LoopImage> image = core_->captureLoop(kCaptureTimeout);
    if (!image) {
        logError("VornelioVSTi: the loop is not saved: no audio block came within %d ms, or no memory\n",
                 static_cast<int>(kCaptureTimeout.count()));
        return LV2_STATE_ERR_UNKNOWN;
    }
    const std::vector<std::uint8_t> bytes = encodeSavedState(*image, core_->parameters(), core_->settings());
    if (bytes.empty()) {
        logError("VornelioVSTi: the loop is not saved: no memory\n");
        return LV2_STATE_ERR_UNKNOWN;
    }
    const PathFeatures paths(features);
    if (paths.make == nullptr) {
        return store(handle, uris_.loopBytes, bytes.data(), bytes.size(), uris_.atomChunk,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }
    const HostPath file(paths, paths.make->path(paths.make->handle, kLoopFileName));
    if (file.get() == nullptr || !writeFile(file.get(), bytes)) {
        logError("VornelioVSTi: the loop is not saved: cannot write %s\n",
                 file.get() != nullptr ? file.get() : kLoopFileName);
        return LV2_STATE_ERR_UNKNOWN;
    }
    // A path in the state is the host's abstract path of the file; a host without mapPath gets it as it is.
    const HostPath mapped(
        paths, paths.map != nullptr ? paths.map->abstract_path(paths.map->handle, file.get()) : nullptr);
    const char* stored = paths.map != nullptr ? mapped.get() : file.get();
    if (stored == nullptr) {
        logError("VornelioVSTi: the loop is not saved: the host gave no path for %s\n", file.get());
        return LV2_STATE_ERR_UNKNOWN;
    }
    return store(handle, uris_.loopFile, stored, std::strlen(stored) + 1, uris_.atomPath, LV2_STATE_IS_POD);
}

LV2_State_Status Lv2Instrument::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                        const LV2_Feature* const* features) noexcept {
    const PathFeatures paths(features);
    std::size_t size = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> fileBytes;
    std::span<const std::uint8_t> bytes;
    // Where the bytes come from, for the log: the file's absolute path, which lives as long as this call.
    HostPath absolute(paths, nullptr);
    const char* source = "the session";
    if (const void* value = retrieve(handle, uris_.loopFile, &size, &type, &flags)) {
        const char* path = static_cast<const char*>(value);
        if (type != uris_.atomPath || size == 0 || path[size - 1] != '\0') {
            logError("VornelioVSTi: the loop is not restored: its file's path is no path\n");
            return LV2_STATE_ERR_BAD_TYPE;
        }
        if (paths.map != nullptr) {
            absolute.reset(paths.map->absolute_path(paths.map->handle, path));
        }
        source = paths.map != nullptr ? absolute.get() : path;
        const char* why = source != nullptr ? readFile(source, fileBytes) : "the host gave no path for it";
        if (why != nullptr) {
            logError("VornelioVSTi: the loop in %s is not restored: %s; the loop that was playing plays on\n",
                     source != nullptr ? source : path, why);
            return LV2_STATE_ERR_UNKNOWN;
        }
        bytes = fileBytes;
    } else if (const void* chunk = retrieve(handle, uris_.loopBytes, &size, &type, &flags)) {
        if (type != uris_.atomChunk) {
            logError("VornelioVSTi: the loop is not restored: the session holds it with another type\n");
            return LV2_STATE_ERR_BAD_TYPE;
        }
        bytes = {static_cast<const std::uint8_t*>(chunk), size};
    } else {
        // Nothing of the loop in this state (a preset holds only port values): the loop stays.
        return LV2_STATE_SUCCESS;
    }

    SavedState saved;
    const StateError error = decodeSavedState(bytes, saved);
    if (error != StateError::none) {
        logError("VornelioVSTi: the loop in %s is not restored: %s; the loop that was playing plays on\n",
                 source, describe(error));
        return LV2_STATE_ERR_UNKNOWN;
    }
    const bool active = core_->isPrepared();
    if (!core_->restoreLoop(std::move(saved.loop))) {
        logError("VornelioVSTi: the loop in %s is not restored: it cannot be played\n", source);
        return LV2_STATE_ERR_UNKNOWN;
    }
    // The host knows what it has just restored: taking the loop over is no news to tell it. Inactive, the
    // core has taken it over already; active, its next block will, and count that as one edit.
    notifiedEdits_ = core_->loopEdits() + (active ? 1 : 0);
    return LV2_STATE_SUCCESS;
}

}  // namespace vornelio
