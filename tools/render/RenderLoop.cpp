/*
 * Cuts a render into blocks of at most blockSize frames and drives the plug-in through them.
 * Buffers, channel pointers and the MIDI event block are set up before the loop and reused for
 * each block. One pass copies the recording in, hands over the block's events, processes the audio
 * and passes the first two outputs to the sink. A single cursor walks the event list alongside the
 * blocks, so the events must be sorted by frame.
 */
#include "RenderLoop.h"

#include <algorithm>
#include <cstring>

#include "AudioFiles.h"
#include "PluginInstance.h"
#include "RenderError.h"
#include "vst/VstAbi.h"

namespace render {

namespace {

// A VstEvents block with room for `capacity` event pointers, and the MIDI event records they point to.
// Sized once for the busiest block, so the loop itself allocates nothing.
class EventBlock {
public:
    // Storage is in pointer-sized words, which aligns the pointer array. At least two slots are
    // reserved because VST 2 declares the array in VstEvents with two entries, so even an empty
    // block covers the whole struct.
    explicit EventBlock(std::size_t capacity)
        : storage_(kHeaderWords + std::max<std::size_t>(capacity, 2), 0),
          records_(std::max<std::size_t>(capacity, 1)) {
        // The pointers are set once and stay valid because records_ is never resized; fill() only
        // rewrites the records behind them.
        for (std::size_t i = 0; i < records_.size(); ++i) {
            slots()[i] = reinterpret_cast<vst::VstEvent*>(&records_[i]);
        }
    }

    // The returned block belongs to this object and is overwritten by the next call. The range
    // must not exceed the capacity given to the constructor; an empty range gives numEvents 0.
    vst::VstEvents* fill(const TimedEvent* first, const TimedEvent* last, std::int64_t blockStart) {
        vst::VstEvents* events = header();
        events->numEvents = static_cast<vst::int32>(last - first);
        events->reserved = 0;
        for (std::size_t i = 0; first != last; ++first, ++i) {
            vst::VstMidiEvent& record = records_[i];
            record = vst::VstMidiEvent{};
            record.type = vst::kVstMidiType;
            record.byteSize = sizeof(vst::VstMidiEvent);
            // Offsets count from the start of the block: an event at frame 1300 in the block
            // starting at 1024 gets 276.
            record.deltaFrames = static_cast<vst::int32>(first->frame - blockStart);
            for (int b = 0; b < first->size; ++b) {
                record.midiData[b] = static_cast<char>(first->bytes[static_cast<std::size_t>(b)]);
            }
        }
        return events;
    }

private:
    // numEvents and reserved take two pointer-sized words before the array of event pointers.
    static constexpr std::size_t kHeaderWords = offsetof(vst::VstEvents, events) / sizeof(vst::intptr);

    vst::VstEvents* header() { return reinterpret_cast<vst::VstEvents*>(storage_.data()); }
    vst::VstEvent** slots() { return reinterpret_cast<vst::VstEvent**>(storage_.data() + kHeaderWords); }

    std::vector<vst::intptr> storage_;
    std::vector<vst::VstMidiEvent> records_;
};

// Counts the longest run of events sharing the same frame / blockSize, which matches the loop's
// blocks because they start at multiples of blockSize. With blocks of 512, frames 0, 511 and 512
// give runs of two and one, so the result is 2.
std::size_t busiestBlock(const std::vector<TimedEvent>& events, int blockSize) {
    std::size_t busiest = 0;
    for (std::size_t first = 0; first < events.size();) {
        const std::int64_t block = events[first].frame / blockSize;
        std::size_t last = first;
        while (last < events.size() && events[last].frame / blockSize == block) {
            ++last;
        }
        busiest = std::max(busiest, last - first);
        first = last;
    }
    return busiest;
}

}  // namespace

int inputBufferCount(int declaredInputs, int inputChannels) {
    return std::max({declaredInputs, inputChannels, 2});
}

RenderCounts renderBlocks(PluginInstance& plugin, const RenderRequest& request, BlockSink& sink,
                          const ProgressCallback& progress, const std::atomic<bool>& stop) {
    const int blockSize = request.blockSize;
    const auto blockFrames = static_cast<std::size_t>(blockSize);
    const AudioClip* input = request.input;
    const int inputChannels = input != nullptr ? input->channelCount() : 0;
    const std::int64_t inputFrames = input != nullptr ? input->frames() : 0;

    // The host's audio buffers. Input channels beyond the recording's repeat its channels, so a mono
    // recording reaches every input of an effect that declares two.
    const int inputCount = inputBufferCount(plugin.numInputs(), inputChannels);
    const int outputCount = std::max(plugin.numOutputs(), 2);
    std::vector<std::vector<float>> inputBuffers(static_cast<std::size_t>(std::max(inputChannels, 1)),
                                                 std::vector<float>(blockFrames, 0.0f));
    std::vector<std::vector<float>> outputBuffers(static_cast<std::size_t>(outputCount),
                                                  std::vector<float>(blockFrames, 0.0f));
    std::vector<float*> inputs(static_cast<std::size_t>(inputCount));
    // With a mono recording and two inputs, both indices modulo 1 give buffer 0. Without a
    // recording, the one buffer keeps its initial zeros, since the copy loop below runs over no
    // channels.
    for (int i = 0; i < inputCount; ++i) {
        inputs[static_cast<std::size_t>(i)] =
            inputBuffers[static_cast<std::size_t>(i) % inputBuffers.size()].data();
    }
    std::vector<float*> outputs(static_cast<std::size_t>(outputCount));
    for (int i = 0; i < outputCount; ++i) {
        outputs[static_cast<std::size_t>(i)] = outputBuffers[static_cast<std::size_t>(i)].data();
    }

    EventBlock eventBlock(busiestBlock(request.events, blockSize));
    const TimedEvent* nextEvent = request.events.data();
    const TimedEvent* const endEvents = nextEvent + request.events.size();

    RenderCounts counts;
    for (std::int64_t start = 0; start < request.totalFrames; start += blockSize) {
        if (stop.load()) {
            throw RenderError("interrupted");
        }
        // The last block may be shorter: 1200 frames in blocks of 512 run as 512, 512 and 176.
        const int frames = static_cast<int>(std::min<std::int64_t>(blockSize, request.totalFrames - start));

        for (int channel = 0; channel < inputChannels; ++channel) {
            float* buffer = inputBuffers[static_cast<std::size_t>(channel)].data();
            // A recording of 1000 frames gives 488 in the block at 512, and the other 24 are
            // zeroed. At 1024 the difference is -24, clamped to 0, so the whole block is silence
            // rather than samples left from the previous one.
            const std::int64_t available = std::clamp<std::int64_t>(inputFrames - start, 0, frames);
            if (available > 0) {
                std::memcpy(buffer, input->channels[static_cast<std::size_t>(channel)].data() + start,
                            static_cast<std::size_t>(available) * sizeof(float));
            }
            std::fill(buffer + available, buffer + frames, 0.0f);
        }

        const TimedEvent* blockEnd = nextEvent;
        // The end is exclusive: an event exactly at start + frames waits for the next block, and
        // in the last block it stays undelivered and uncounted.
        while (blockEnd != endEvents && blockEnd->frame < start + frames) {
            ++blockEnd;
        }
        plugin.processEvents(eventBlock.fill(nextEvent, blockEnd, start));
        counts.eventsDelivered += blockEnd - nextEvent;
        nextEvent = blockEnd;

        plugin.processBlock(inputs.data(), outputs.data(), frames);
        // A plug-in with one output fills only outputs[0]; the copy gives the sink the same signal
        // on both sides. outputs[1] exists because outputCount is at least 2.
        if (plugin.numOutputs() < 2) {
            std::memcpy(outputs[1], outputs[0], static_cast<std::size_t>(frames) * sizeof(float));
        }
        sink.consume(outputs[0], outputs[1], frames);
        ++counts.blocks;
        if (progress) {
            progress(start + frames);
        }
    }
    return counts;
}

}  // namespace render
