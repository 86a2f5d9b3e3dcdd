// The editor as an LV2 user interface: the format-free editor in an X11 window embedded in the host's
// (ui:parent), fed by the display messages the plug-in sends on its notification port and speaking to
// the plug-in only through its ports, as LV2 keeps a UI in a module of its own: keys, the pedal latch and
// new loops go into midi_in as Press objects that hold their MIDI messages (atom:eventTransfer), so that
// the plug-in shows them as the editor's and not the host's, the parameter controls (the values and
// the settings) write their control ports' plain values, with ui:touch around a drag on a port the host
// may automate when the host offers it.
//
// Threads: every call on the host's UI thread. The host's idle callback serves the window's X connection
// and draws when something changed; nothing here waits for the plug-in or the X server.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "editor/Editor.h"
#include "editor/EditorHost.h"
#include "editor/X11Window.h"
#include "instrument/ParameterList.h"
#include "lv2/core/lv2.h"
#include "lv2/ui/ui.h"
#include "lv2display/DisplayReader.h"

namespace vornelio {

class Lv2Ui final : public editor::EditorHost {
public:
    // A UI for the plug-in `pluginUri`, or null without urid:map or ui:parent, for a plug-in it does not
    // know, or when the X display cannot be opened. `widget` receives the window's XID.
    static std::unique_ptr<Lv2Ui> create(const char* pluginUri, LV2UI_Write_Function write,
                                         LV2UI_Controller controller, LV2UI_Widget* widget,
                                         const LV2_Feature* const* features) noexcept;
    // Tells the plug-in that this UI closes.
    ~Lv2Ui();
    Lv2Ui(const Lv2Ui&) = delete;
    Lv2Ui& operator=(const Lv2Ui&) = delete;

    // The host hands over what a port said: a control value (format 0) or a notification atom.
    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) noexcept;
    // The host's idle callback: serves the window and redraws when needed. 0 while the UI lives.
    int idle() noexcept;

    // ---- editor::EditorHost ----
    bool sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void beginEdit(std::int32_t index) override;
    void setParameter(std::int32_t index, float value) override;
    void endEdit(std::int32_t index) override;
    std::int32_t parameterCount() const override { return kNumMusicalParams; }
    std::string parameterName(std::int32_t index) const override;
    float parameterDefault(std::int32_t index) const override;
    std::string parameterText(std::int32_t index, float value) const override;
    std::int32_t parameterSteps(std::int32_t index) const override;
    float parameterValue(std::int32_t index) const override;

    const editor::Editor& editor() const noexcept { return *editor_; }
    const lv2display::DisplayReader& reader() const noexcept { return reader_; }

private:
    explicit Lv2Ui(const LV2_URID_Map& map) noexcept;
    // The port index of a plug-in port role (Lv2Instrument.h) in this UI's plug-in.
    std::uint32_t portIndex(std::uint32_t role) const noexcept;
    // The control port of the editor's parameter `index` (0 to parameterCount() - 1).
    std::uint32_t parameterPort(std::int32_t index) const noexcept;
    // An Open or a Close object into midi_in.
    void sendMessage(LV2_URID type) noexcept;

    lv2display::Urids urids_;
    lv2display::DisplayReader reader_;
    LV2UI_Write_Function write_ = nullptr;
    LV2UI_Controller controller_ = nullptr;
    const LV2UI_Touch* touch_ = nullptr;
    std::int32_t channels_ = 1;
    std::unique_ptr<editor::Editor> editor_;
    std::unique_ptr<editor::X11Window> window_;
    // The control ports' plain values as the host last told them; NaN until it has.
    float values_[kNumMusicalParams];
    // When this UI last said it is open: it says so again when no display came for a while, which a
    // deactivation (that closes the plug-in's display) or another UI's close would cause.
    bool opened_ = false;
    std::chrono::steady_clock::time_point lastOpen_;
    std::uint64_t messagesAtLastOpen_ = 0;
};

}  // namespace vornelio
