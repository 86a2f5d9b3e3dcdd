// The event block a host hands to effProcessEvents: a VstEvents header, its array of pointers and the MIDI
// records they point to, laid out as the interface wants them. Hosts (the render tool, the tests) fill one
// per block; its memory is taken when it is made or reserved, never while it is filled, so a block loop
// that reuses one allocates nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "vst/VstAbi.h"

namespace vst {

class MidiEventList {
public:
    explicit MidiEventList(std::size_t capacity = 0) { reserve(capacity); }
    MidiEventList(const MidiEventList&) = delete;
    MidiEventList& operator=(const MidiEventList&) = delete;
    MidiEventList(MidiEventList&&) = default;
    MidiEventList& operator=(MidiEventList&&) = default;

    // Room for `capacity` events. Empties the list when it has to grow.
    void reserve(std::size_t capacity) {
        if (capacity <= records_.size() && !storage_.empty()) {
            return;
        }
        // The header declares two entries; the host's array really holds as many as it sends.
        storage_.assign(kHeaderWords + std::max<std::size_t>(capacity, 2), 0);
        records_.assign(std::max<std::size_t>(capacity, 1), VstMidiEvent{});
        size_ = 0;
        header()->numEvents = 0;
    }

    void clear() {
        size_ = 0;
        header()->numEvents = 0;
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return records_.size(); }

    // Appends a MIDI event of one to three bytes at `deltaFrames` into the block. False when full.
    bool add(int32 deltaFrames, unsigned char status, unsigned char data1 = 0, unsigned char data2 = 0) {
        if (size_ == records_.size()) {
            return false;
        }
        VstMidiEvent& record = records_[size_];
        record = VstMidiEvent{};
        record.type = kVstMidiType;
        record.byteSize = sizeof(VstMidiEvent);
        record.deltaFrames = deltaFrames;
        record.midiData[0] = static_cast<char>(status);
        record.midiData[1] = static_cast<char>(data1);
        record.midiData[2] = static_cast<char>(data2);
        slots()[size_] = reinterpret_cast<VstEvent*>(&record);
        ++size_;
        header()->numEvents = static_cast<int32>(size_);
        return true;
    }

    // The records and the pointer entries, for hosts (and tests) that send something unusual: another
    // event type, a null entry, a count that is not the number of entries.
    VstMidiEvent& record(std::size_t i) { return records_[i]; }
    VstEvent*& entry(std::size_t i) { return slots()[i]; }

    // The block as the plug-in receives it; valid until the list is filled or reserved again.
    VstEvents* get() { return header(); }

private:
    // numEvents and reserved take two pointer-sized words before the array of event pointers.
    static constexpr std::size_t kHeaderWords = offsetof(VstEvents, events) / sizeof(intptr);

    VstEvents* header() { return reinterpret_cast<VstEvents*>(storage_.data()); }
    VstEvent** slots() { return reinterpret_cast<VstEvent**>(storage_.data() + kHeaderWords); }

    std::vector<intptr> storage_;
    std::vector<VstMidiEvent> records_;
    std::size_t size_ = 0;
};

}  // namespace vst
