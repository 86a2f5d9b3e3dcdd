// The block loop of an offline host. For every host block the input is read, the plug-in that receives
// the MIDI gets the events whose frames fall into the block, and the block's audio runs through the
// chain of plug-ins in order; the sink receives the input and the chosen outputs of the last plug-in.
//
// A plug-in that takes events at their frames (CLAP, LV2) gets them in the block's one call. A VST 2
// plug-in's block is by default split at each event's frame: it gets the events of a frame with
// deltaFrames 0 and then the audio up to the next event's frame, so that a plug-in that ignores
// deltaFrames (as VST 2 allows) still hears every event on its frame, and the render does not depend on
// the block size. Without splitting it gets the block's events with their offsets and the whole block.
// The rest of the chain always gets whole blocks. The instances must be set up and switched on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "TimedEvent.h"

namespace render {

class AudioSource;
class Plugin;

// Receives the input and the output block by block, each as one array per channel.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual void consumeInput(const float* const* channels, int channelCount, int frames) = 0;
    virtual void consume(const float* const* channels, int channelCount, int frames) = 0;
};

struct RenderCounts {
    std::int64_t blocks = 0;       // host blocks
    std::int64_t splitBlocks = 0;  // host blocks that the MIDI plug-in got in more than one piece
    std::int64_t pieces = 0;       // processing calls of the MIDI plug-in
    std::int64_t eventsDelivered = 0;
};

struct RenderRequest {
    AudioSource* input = nullptr;                     // null: the plug-ins hear silence
    const std::vector<TimedEvent>* events = nullptr;  // sorted by frame; those beyond the end are not sent
    std::int64_t totalFrames = 0;
    int blockSize = 512;
    bool splitAtEvents = true;
    // The outputs of the last plug-in that the sink gets, counted from 0; an index may repeat (a mono
    // plug-in's output on both channels of a stereo file).
    std::vector<int> outputs{0, 1};
};

// Called after every host block with the number of frames done so far.
using ProgressCallback = std::function<void(std::int64_t)>;

// Runs the blocks through `chain` (the first plug-in receives the MIDI). Throws RenderError
// ("interrupted") as soon as `stop` turns true.
RenderCounts renderBlocks(const std::vector<Plugin*>& chain, const RenderRequest& request, BlockSink& sink,
                          const ProgressCallback& progress, const std::atomic<bool>& stop);

// The number of input buffers a plug-in is given for `channels` channels of audio: at least what it
// declares, at least two (some plug-ins read a second input they do not declare), and at least what
// it is sent.
int inputBufferCount(int declaredInputs, int channels);

}  // namespace render
