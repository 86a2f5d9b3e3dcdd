#include "MidiPerformance.h"

#include <smf.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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
    return event->midi_buffer_length >= 1 && event->midi_buffer_length <= 3 && event->midi_buffer[0] >= 0x80 &&
           event->midi_buffer[0] < 0xF0;
}

}  // namespace

MidiPerformance readMidiFile(const std::string& path, double sampleRate) {
    // Check readability ourselves: the reason a system call gives is clearer than the parser's.
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw RenderError("cannot open MIDI file " + path + ": " + std::strerror(errno));
    }

    std::unique_ptr<smf_t, SmfDeleter> smf;
    {
        LibsmfMessages messages;
        smf.reset(smf_load(path.c_str()));
        if (!smf) {
            std::string reason = messages.first().empty() ? "unreadable" : messages.first();
            throw RenderError("MIDI file " + path + " is not a Standard MIDI File (" + reason + ")");
        }
    }
    if (smf->format != 0 && smf->format != 1) {
        throw RenderError("MIDI file " + path + " is of type " + std::to_string(smf->format) +
                          "; only types 0 and 1 are played");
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
