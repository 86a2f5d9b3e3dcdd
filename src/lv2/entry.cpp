// The bundle's only export: the descriptors of its two plug-ins, which differ only in their input
// channels. Every function here hands the host's call to the instance; none throws.
#include <cstring>
#include <iterator>

#include "Lv2Instrument.h"

namespace vornelio {

namespace {

// The handle is the pointer that instantiate() returned as void*, so this cast holds only while
// create() answers a pointer to Lv2Instrument itself.
Lv2Instrument* instanceOf(LV2_Handle handle) noexcept { return static_cast<Lv2Instrument*>(handle); }

// The channel count is a template argument, so each descriptor gets its own function and the
// host's descriptor need not be looked at.
template <std::int32_t kChannels>
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const* features) noexcept {
    return Lv2Instrument::create(kChannels, sampleRate, features);
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) noexcept {
    instanceOf(handle)->connectPort(port, data);
}
void activate(LV2_Handle handle) noexcept { instanceOf(handle)->activate(); }
void run(LV2_Handle handle, std::uint32_t frames) noexcept { instanceOf(handle)->run(frames); }
void deactivate(LV2_Handle handle) noexcept { instanceOf(handle)->deactivate(); }
// The host owns the instance from instantiate() until this call, after which the handle is dead.
void cleanup(LV2_Handle handle) noexcept { delete instanceOf(handle); }

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                      std::uint32_t, const LV2_Feature* const* features) noexcept {
    return instanceOf(handle)->save(store, state, features);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                         std::uint32_t, const LV2_Feature* const* features) noexcept {
    return instanceOf(handle)->restore(retrieve, state, features);
}

const LV2_State_Interface kStateInterface = {save, restore};

// Null tells the host that an extension is not supported; the state interface is static, so its
// pointer outlives the instances.
const void* extensionData(const char* uri) noexcept {
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kStateInterface : nullptr;
}

// The fields are filled by position and must keep the order of LV2_Descriptor.
const LV2_Descriptor kDescriptors[] = {
    {kMonoPluginUri, instantiate<1>, connectPort, activate, run, deactivate, cleanup, extensionData},
    {kStereoPluginUri, instantiate<2>, connectPort, activate, run, deactivate, cleanup, extensionData},
};

}  // namespace

}  // namespace vornelio

// Hosts count up from 0 until they get null: 0 is mono, 1 is stereo, 2 ends the list.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index < std::size(vornelio::kDescriptors) ? &vornelio::kDescriptors[index] : nullptr;
}
