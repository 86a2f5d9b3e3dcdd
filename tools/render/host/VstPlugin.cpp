/*
 * Drives one VST 2 instance through the render's Plugin interface. Construction loads the module,
 * makes the instance and keeps its name; process then hands over a block's events before its
 * audio.
 */
#include "VstPlugin.h"

#include "HostCallback.h"
#include "RenderError.h"

namespace render {

// module_ is declared before instance_, so it is loaded first and destroyed last, while the
// instance still needs its code.
VstPlugin::VstPlugin(const std::string& path)
    : module_(path), instance_(std::make_unique<PluginInstance>(module_.createInstance())) {
    name_ = instance_->effectName();
}

std::string VstPlugin::id() const {
    const auto code = static_cast<std::uint32_t>(instance_->uniqueId());
    std::string text;
    // Bytes are taken from the highest down, so 0x41424344 gives "ABCD"; an unprintable byte
    // becomes a dot.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return text;
}

void VstPlugin::setup(double sampleRate, int maxBlockSize, int connectedInputs) {
    instance_->setSampleRate(static_cast<float>(sampleRate));
    instance_->setBlockSize(maxBlockSize);
    for (int channel = 0; channel < connectedInputs; ++channel) {
        instance_->connectInput(channel, true);
    }
}

void VstPlugin::process(float** inputs, float** outputs, int frames, std::int64_t position,
                        const TimedEvent* first, const TimedEvent* last) {
    setHostPosition(position);
    if (first != last) {
        events_.reserve(static_cast<std::size_t>(last - first));
        events_.clear();
        for (const TimedEvent* event = first; event != last; ++event) {
            // Event frames become offsets into the block: frame 1000 in a block starting at 960
            // gets 40.
            if (!events_.add(static_cast<vst::int32>(event->frame - position), event->bytes[0],
                             event->bytes[1], event->bytes[2])) {
                throw RenderError("internal error: more events in one block than were counted");
            }
        }
        instance_->processEvents(events_.get());
    }
    instance_->processBlock(inputs, outputs, frames);
}

}  // namespace render
