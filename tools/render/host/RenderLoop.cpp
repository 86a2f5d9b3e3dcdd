#include "RenderLoop.h"

#include <algorithm>
#include <cstring>

#include "AudioFiles.h"
#include "Plugin.h"
#include "RenderError.h"

namespace render {

namespace {

using Buffers = std::vector<std::vector<float>>;

Buffers makeBuffers(int count, int frames) {
    return Buffers(static_cast<std::size_t>(std::max(count, 1)),
                   std::vector<float>(static_cast<std::size_t>(frames)));
}

// One plug-in of the chain with the host's buffers for it: its outputs, and the pointer arrays that it
// is handed (the inputs point at the buffers of what comes before it).
struct Stage {
    Plugin* plugin = nullptr;
    Buffers outputBuffers;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    // The same arrays moved to a frame inside the block, for the pieces of a split block.
    std::vector<float*> pieceInputs;
    std::vector<float*> pieceOutputs;

    Stage(Plugin& instance, Buffers& sent, int sentChannels, int blockSize) : plugin(&instance) {
        // A plug-in with one output still gets two buffers; the second then copies the first.
        outputBuffers = makeBuffers(std::max(plugin->numOutputs(), 2), blockSize);
        const int inputCount = inputBufferCount(plugin->numInputs(), sentChannels);
        for (int i = 0; i < inputCount; ++i) {
            // Inputs beyond what is sent repeat its channels, so that a mono recording reaches every
            // input of an effect that declares two.
            inputs.push_back(sent[static_cast<std::size_t>(i) % sent.size()].data());
        }
        for (std::vector<float>& buffer : outputBuffers) {
            outputs.push_back(buffer.data());
        }
        pieceInputs = inputs;
        pieceOutputs = outputs;
    }

    // Outputs that carry audio: a plug-in with one output counts as having one.
    int channels() const { return std::max(plugin->numOutputs(), 1); }

    void process(int offset, int frames, std::int64_t position, const TimedEvent* first = nullptr,
                 const TimedEvent* last = nullptr) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            pieceInputs[i] = inputs[i] + offset;
        }
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            pieceOutputs[i] = outputs[i] + offset;
        }
        plugin->process(pieceInputs.data(), pieceOutputs.data(), frames, position, first, last);
    }
};

}  // namespace

int inputBufferCount(int declaredInputs, int channels) { return std::max({declaredInputs, channels, 2}); }

RenderCounts renderBlocks(const std::vector<Plugin*>& chain, const RenderRequest& request, BlockSink& sink,
                          const ProgressCallback& progress, const std::atomic<bool>& stop) {
    const int blockSize = request.blockSize;
    AudioSource* input = request.input;
    const int inputChannels = input != nullptr ? input->channelCount() : 0;
    const std::vector<TimedEvent> noEvents;
    const std::vector<TimedEvent>& events = request.events != nullptr ? *request.events : noEvents;

    // The input's channels (one silent buffer when there is none), then a stage per plug-in, each fed by
    // the one before.
    Buffers source = makeBuffers(inputChannels, blockSize);
    std::vector<float*> sourceChannels;
    for (std::vector<float>& buffer : source) {
        sourceChannels.push_back(buffer.data());
    }
    std::vector<Stage> stages;
    stages.reserve(chain.size());
    for (Plugin* plugin : chain) {
        if (stages.empty()) {
            stages.emplace_back(*plugin, source, inputChannels, blockSize);
        } else {
            Stage& before = stages.back();
            stages.emplace_back(*plugin, before.outputBuffers, before.channels(), blockSize);
        }
    }
    Stage& midiStage = stages.front();
    Stage& last = stages.back();
    std::vector<const float*> written;
    for (const int output : request.outputs) {
        written.push_back(last.outputBuffers[static_cast<std::size_t>(output)].data());
    }

    const TimedEvent* nextEvent = events.data();
    const TimedEvent* const endEvents = nextEvent + events.size();

    RenderCounts counts;
    for (std::int64_t start = 0; start < request.totalFrames; start += blockSize) {
        if (stop.load()) {
            throw RenderError("interrupted");
        }
        const int frames = static_cast<int>(std::min<std::int64_t>(blockSize, request.totalFrames - start));
        const std::int64_t end = start + frames;
        if (input != nullptr) {
            input->read(sourceChannels.data(), frames);
        }
        sink.consumeInput(sourceChannels.data(), inputChannels, frames);

        int pieces = 0;
        const TimedEvent* blockEvents = nextEvent;
        while (nextEvent != endEvents && nextEvent->frame < end) {
            ++nextEvent;
        }
        counts.eventsDelivered += nextEvent - blockEvents;
        if (midiStage.plugin->sampleAccurate() || !request.splitAtEvents) {
            // The events of the whole block in its one call, at their frames in it.
            midiStage.process(0, frames, start, blockEvents, nextEvent);
            pieces = 1;
        } else {
            // A piece up to the first event's frame, then one from each frame that holds events to the
            // next, each starting with the events of its frame.
            std::int64_t done = start;
            for (const TimedEvent* group = blockEvents; done < end;) {
                const TimedEvent* groupEnd = group;
                while (groupEnd != nextEvent && groupEnd->frame == done) {
                    ++groupEnd;
                }
                const std::int64_t until = groupEnd != nextEvent ? groupEnd->frame : end;
                midiStage.process(static_cast<int>(done - start), static_cast<int>(until - done), done, group,
                                  groupEnd);
                ++pieces;
                group = groupEnd;
                done = until;
            }
        }
        counts.pieces += pieces;
        counts.splitBlocks += pieces > 1 ? 1 : 0;

        for (std::size_t s = 1; s < stages.size(); ++s) {
            stages[s].process(0, frames, start);
        }
        if (last.plugin->numOutputs() < 2) {
            std::memcpy(last.outputs[1], last.outputs[0], static_cast<std::size_t>(frames) * sizeof(float));
        }
        sink.consume(written.data(), static_cast<int>(written.size()), frames);
        ++counts.blocks;
        if (progress) {
            progress(end);
        }
    }
    return counts;
}

}  // namespace render
