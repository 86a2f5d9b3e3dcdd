// The UI module's only export: the descriptor of the editor, one UI for both plug-ins. Every function
// here hands the host's call to the UI; none throws.
#include <cstring>

#include "Lv2Ui.h"
#include "lv2display/DisplayProtocol.h"

namespace vornelio {

namespace {

Lv2Ui* uiOf(LV2UI_Handle handle) noexcept { return static_cast<Lv2Ui*>(handle); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) noexcept {
    return Lv2Ui::create(pluginUri, write, controller, widget, features).release();
}

void cleanup(LV2UI_Handle handle) noexcept { delete uiOf(handle); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) noexcept {
    uiOf(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) noexcept { return uiOf(handle)->idle(); }

const LV2UI_Idle_Interface kIdleInterface = {idle};

const void* extensionData(const char* uri) noexcept {
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdleInterface : nullptr;
}

const LV2UI_Descriptor kDescriptor = {lv2display::kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

}  // namespace vornelio

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &vornelio::kDescriptor : nullptr;
}
