#include "HostCallback.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string_view>

#include "host/VstHost.h"
#include "vst/HostAbi.h"

namespace render {

namespace {

constexpr const char* kVendor = "Vornelio";
constexpr const char* kProduct = "vornelio-render";
constexpr vst::intptr kVendorVersion =
    VORNELIO_VERSION_MAJOR * 1000 + VORNELIO_VERSION_MINOR * 100 + VORNELIO_VERSION_PATCH;
// The interface promises 64 bytes for the vendor and product texts.
constexpr std::size_t kHostStringSize = 64;

struct HostState {
    HostTimeline timeline;
    std::atomic<std::int64_t> position{0};
    bool transportReported = false;
    vst::VstTimeInfo timeInfo{};  // the record the last audioMasterGetTime answered with
};

HostState& state() {
    static HostState host;
    return host;
}

void copyText(void* ptr, const char* text) {
    if (ptr != nullptr) {
        std::strncpy(static_cast<char*>(ptr), text, kHostStringSize - 1);
        static_cast<char*>(ptr)[kHostStringSize - 1] = '\0';
    }
}

// 1: the host does it; -1: it does not; 0: a capability it does not know.
vst::intptr canDo(const void* ptr) {
    if (ptr == nullptr) {
        return 0;
    }
    const std::string_view text(static_cast<const char*>(ptr));
    for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "startStopProcess"}) {
        if (text == yes) {
            return 1;
        }
    }
    for (const char* no :
         {"receiveVstEvents", "receiveVstMidiEvent", "reportConnectionChanges", "acceptIOChanges",
          "sizeWindow", "offline", "openFileSelector", "closeFileSelector", "editFile", "shellCategory",
          "sendVstMidiEventFlagIsRealtime", "supplyIdle"}) {
        if (text == no) {
            return -1;
        }
    }
    return 0;
}

// The time information at the start of the audio processed next. Every field the host knows is
// filled and flagged, whatever the plug-in asked for, as the interface allows.
vst::VstTimeInfo* timeInfo() {
    HostState& host = state();
    const HostTimeline& timeline = host.timeline;
    const std::int64_t frame = host.position.load(std::memory_order_relaxed);
    const TimelinePosition position = timelineAt(frame);
    vst::VstTimeInfo& info = host.timeInfo;
    info = vst::VstTimeInfo{};
    info.samplePos = static_cast<double>(frame);
    info.sampleRate = timeline.sampleRate;
    info.nanoSeconds = position.seconds * 1.0e9;  // the timeline's time, so that a render repeats exactly
    info.ppqPos = position.quarters;
    info.tempo = position.beatsPerMinute;
    info.barStartPos = position.bar.startQuarters;
    info.timeSigNumerator = position.bar.numerator;
    info.timeSigDenominator = position.bar.denominator;
    info.flags = vst::kVstTransportPlaying | vst::kVstNanosValid | vst::kVstPpqPosValid |
                 vst::kVstTempoValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
    if (!host.transportReported) {
        info.flags |= vst::kVstTransportChanged;
        host.transportReported = true;
    }
    return &info;
}

}  // namespace

void setHostTimeline(const HostTimeline& timeline) {
    HostState& host = state();
    host.timeline = timeline;
    host.position.store(0);
    host.transportReported = false;
}

void setHostPosition(std::int64_t frame) { state().position.store(frame, std::memory_order_relaxed); }

const HostTimeline& hostTimeline() { return state().timeline; }

TimelinePosition timelineAt(std::int64_t frame) {
    const HostTimeline& timeline = state().timeline;
    TimelinePosition position;
    position.seconds = static_cast<double>(frame) / timeline.sampleRate;
    position.quarters = timeline.tempo.quartersAt(position.seconds);
    position.beatsPerMinute = timeline.tempo.beatsPerMinuteAt(position.seconds);
    position.bar = timeline.bars.barAt(position.quarters);
    return position;
}

std::vector<std::int64_t> timelineChanges(std::int64_t from, std::int64_t to) {
    const auto same = [](const TimelinePosition& a, const TimelinePosition& b) {
        return a.beatsPerMinute == b.beatsPerMinute && a.bar.numerator == b.bar.numerator &&
               a.bar.denominator == b.bar.denominator;
    };
    // Tempo and meter hold in segments: each change is found by halving from the last one.
    std::vector<std::int64_t> changes;
    const TimelinePosition last = timelineAt(to - 1);
    for (std::int64_t start = from; start < to - 1;) {
        const TimelinePosition here = timelineAt(start);
        if (same(here, last)) {
            break;
        }
        std::int64_t low = start;    // same as `here`
        std::int64_t high = to - 1;  // differs
        while (high - low > 1) {
            const std::int64_t middle = low + (high - low) / 2;
            (same(here, timelineAt(middle)) ? low : high) = middle;
        }
        changes.push_back(high);
        start = high;
    }
    return changes;
}

vst::intptr VST_CALL hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void* ptr,
                                  float) {
    const HostTimeline& timeline = state().timeline;
    switch (opcode) {
        case vst::audioMasterVersion: return hosting::kHostVstVersion;
        case vst::audioMasterWantMidi: return 1;
        case vst::audioMasterGetTime: return reinterpret_cast<vst::intptr>(timeInfo());
        case vst::audioMasterGetSampleRate: return static_cast<vst::intptr>(std::lround(timeline.sampleRate));
        case vst::audioMasterGetBlockSize: return timeline.blockSize;
        case vst::audioMasterGetCurrentProcessLevel: return vst::kVstProcessLevelOffline;
        case vst::audioMasterGetAutomationState: return vst::kVstAutomationOff;
        case vst::audioMasterGetVendorString: copyText(ptr, kVendor); return 1;
        case vst::audioMasterGetProductString: copyText(ptr, kProduct); return 1;
        case vst::audioMasterGetVendorVersion: return kVendorVersion;
        case vst::audioMasterCanDo: return canDo(ptr);
        case vst::audioMasterGetLanguage: return vst::kVstLangEnglish;
        // Latencies are those of a file: none. Idle, display and edit notices need no answer offline;
        // automation, events sent to the host, window and I/O changes are not taken.
        default: return 0;
    }
}

}  // namespace render
