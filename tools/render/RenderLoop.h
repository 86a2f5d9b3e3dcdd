// The block loop of an offline host: for every block, the MIDI events whose frames fall into it go to the
// plug-in first, with their offsets in the block, then the block's audio. The instance must already be
// set up and switched on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "TimedEvent.h"

namespace render {

struct AudioClip;
class PluginInstance;

// Receives the stereo output block by block.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    virtual void consume(const float* left, const float* right, int frames) = 0;
};

struct RenderCounts {
    std::int64_t blocks = 0;
    std::int64_t eventsDelivered = 0;
};

struct RenderRequest {
    const AudioClip* input = nullptr;  // null: the plug-in hears silence
    std::vector<TimedEvent> events;    // sorted by frame; events beyond the end are not delivered
    std::int64_t totalFrames = 0;
    int blockSize = 512;
};

// Called after every block with the number of frames done so far.
using ProgressCallback = std::function<void(std::int64_t)>;

// Runs the blocks. Throws RenderError("interrupted") as soon as `stop` turns true.
RenderCounts renderBlocks(PluginInstance& plugin, const RenderRequest& request, BlockSink& sink,
                          const ProgressCallback& progress, const std::atomic<bool>& stop);

// The number of input channels the plug-in is given for an input of `inputChannels` channels: at least
// what it declares, at least two (some plug-ins read a second input they do not declare), and at least
// what the input holds.
int inputBufferCount(int declaredInputs, int inputChannels);

}  // namespace render
