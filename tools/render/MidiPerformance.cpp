#include "MidiPerformance.h"

// GLib must come first: smf.h includes it inside extern "C", where its C++ parts do not compile.
#include <glib.h>
#include <smf.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "RenderError.h"

namespace render {

namespace {

// libsmf reports through GLib's log. While a file loads, its messages are kept here instead of being
// printed, so that a failure becomes one line of ours.
class LibsmfMessages {
public:
    LibsmfMessages() { previous_ = g_log_set_default_handler(&LibsmfMessages::keep, this); }
    ~LibsmfMessages() { g_log_set_default_handler(previous_, nullptr); }
    LibsmfMessages(const LibsmfMessages&) = delete;
    LibsmfMessages& operator=(const LibsmfMessages&) = delete;

    // The first error-level message, which names the cause; later ones follow from it.
    const std::string& first() const { return first_; }

private:
    static void keep(const gchar*, GLogLevelFlags level, const gchar* message, gpointer self) {
        auto* messages = static_cast<LibsmfMessages*>(self);
        const bool isError = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0;
        if (isError && messages->first_.empty() && message != nullptr) {
            messages->first_ = message;
        }
    }

    GLogFunc previous_ = nullptr;
    std::string first_;
};

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

bool isChannelMessage(const smf_event_t* event) {
    return event->midi_buffer_length >= 1 && event->midi_buffer_length <= 3 &&
           event->midi_buffer[0] >= 0x80 && event->midi_buffer[0] < 0xF0;
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// libsmf trusts the chunk lengths of a file and reads each track until its End of Track event; on a
// file that is cut short it stops the whole program with a failed assertion. So the chunk framing is
// checked first: a header of type 0 or 1, chunks that fit into the file, and every track closed by End
// of Track.
// Returns what is wrong, or an empty text.
std::string framingProblem(const std::string& bytes) {
    if (bytes.size() < 14 || bytes.compare(0, 4, "MThd") != 0) {
        return "no MThd header";
    }
    const std::size_t headerLength = bigEndian(bytes, 4, 4);
    if (headerLength < 6 || 8 + headerLength > bytes.size()) {
        return "the header is cut short";
    }
    if (const std::uint32_t type = bigEndian(bytes, 8, 2); type > 1) {
        return "it is of type " + std::to_string(type) + "; only types 0 and 1 are played";
    }
    const std::uint32_t declaredTracks = bigEndian(bytes, 10, 2);
    std::uint32_t tracks = 0;
    std::size_t position = 8 + headerLength;
    while (position + 8 <= bytes.size()) {
        const std::size_t length = bigEndian(bytes, position + 4, 4);
        const std::size_t end = position + 8 + length;
        if (end > bytes.size()) {
            return "chunk " + std::to_string(tracks + 1) + " is cut short";
        }
        if (bytes.compare(position, 4, "MTrk") == 0) {
            ++tracks;
            if (length < 3 || bytes.compare(end - 3, 3, "\xFF\x2F\x00", 3) != 0) {
                return "track " + std::to_string(tracks) + " does not end with End of Track";
            }
        }
        position = end;
    }
    if (tracks < declaredTracks) {
        return "it holds " + std::to_string(tracks) + " of " + std::to_string(declaredTracks) + " tracks";
    }
    return {};
}

}  // namespace

MidiPerformance readMidiFile(const std::string& path, double sampleRate) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw RenderError("cannot open MIDI file " + path + ": " + std::strerror(errno));
    }
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (const std::string problem = framingProblem(bytes); !problem.empty()) {
        throw RenderError("MIDI file " + path + " is not a Standard MIDI File (" + problem + ")");
    }

    std::unique_ptr<smf_t, SmfDeleter> smf;
    {
        LibsmfMessages messages;
        smf.reset(smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size())));
        if (!smf) {
            std::string reason = messages.first().empty() ? "unreadable" : messages.first();
            throw RenderError("MIDI file " + path + " is not a Standard MIDI File (" + reason + ")");
        }
    }
    MidiPerformance performance;
    // libsmf merges the tracks in time order and gives every event its time in seconds from the tempo map.
    while (smf_event_t* event = smf_get_next_event(smf.get())) {
        if (smf_event_is_metadata(event)) {
            continue;
        }
        if (!isChannelMessage(event)) {
            ++performance.skipped;
            continue;
        }
        TimedEvent timed;
        timed.frame = std::llround(event->time_seconds * sampleRate);
        timed.size = event->midi_buffer_length;
        for (int i = 0; i < timed.size; ++i) {
            timed.bytes[static_cast<std::size_t>(i)] = event->midi_buffer[i];
        }
        performance.events.push_back(timed);
    }
    return performance;
}

}  // namespace render
