// The plug-in's editor as a VST 3 host sees it: an IPlugView for the platform's embedding ("X11EmbedWindowID"
// on Linux, "HWND" on Windows) that shows the editor library in a child of the host's window.
//
// On Linux the window lives on the host's run loop (IRunLoop, asked of the frame, else of the objects the
// host gave the plug-in): the X connection's descriptor is registered as an event handler, whose call
// drains every waiting X event, and a timer paces the redraws, which happen only when the editor changed.
// Without a run loop the view cannot be attached. On Windows the child window paces itself with a timer of
// its own and takes its input from the host's message loop.
//
// The size is fixed: the editor's logical size times the content scale (IPlugViewContentScaleSupport, 1
// unless the host sets another). A new scale resizes the window and asks the frame for the new size
// (IPlugFrame::resizeView); the host cannot resize the view otherwise.
//
// Keys, the pedal and controller 127 go on the core's event path; a parameter edit is shown at once and told
// to the host as beginEdit, performEdit, endEdit on its component handler, which sends the value to the
// processor in its next blocks (the plug-in does not apply its own edits). The display is open while the
// view is attached.
//
// Threads: every call on the host's UI thread, as the interface has it for views, frames and run loops.
#pragma once

#include <atomic>
#include <memory>

#include "editor/CoreHost.h"
#include "editor/EditGesture.h"
#include "vst3/Vst3Interfaces.h"

namespace vornelio::editor {
class Editor;
}

namespace vornelio::vst3plugin {

class Vst3Instrument;

class Vst3View final : public vst3::IPlugView,
                       public vst3::IPlugViewContentScaleSupport,
                       public editor::CoreHost {
public:
    // A view of `instrument`, which it keeps with a reference until it goes; count 1, for the host. Null
    // when there is no memory. The instrument must be initialised.
    static Vst3View* create(Vst3Instrument& instrument, InstrumentCore& core) noexcept;

    // The instrument is terminating: the window goes now and the view stays an empty shell until the host
    // releases it.
    void detachFromInstrument() noexcept;

    // ---- FUnknown ----
    vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 VST3_CALL addRef() override;
    vst3::uint32 VST3_CALL release() override;

    // ---- IPlugView ----
    vst3::tresult VST3_CALL isPlatformTypeSupported(vst3::FIDString type) override;
    vst3::tresult VST3_CALL attached(void* parent, vst3::FIDString type) override;
    vst3::tresult VST3_CALL removed() override;
    vst3::tresult VST3_CALL onWheel(float distance) override;
    vst3::tresult VST3_CALL onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult VST3_CALL onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    vst3::tresult VST3_CALL getSize(vst3::ViewRect* size) override;
    vst3::tresult VST3_CALL onSize(vst3::ViewRect* newSize) override;
    vst3::tresult VST3_CALL onFocus(vst3::TBool state) override;
    vst3::tresult VST3_CALL setFrame(vst3::IPlugFrame* frame) override;
    vst3::tresult VST3_CALL canResize() override;
    vst3::tresult VST3_CALL checkSizeConstraint(vst3::ViewRect* rect) override;

    // ---- IPlugViewContentScaleSupport ----
    vst3::tresult VST3_CALL setContentScaleFactor(float factor) override;

    // ---- What the editor calls ----
    void beginEdit(std::int32_t index) override;
    void setParameter(std::int32_t index, float value) override;
    void endEdit(std::int32_t index) override;
    float parameterValue(std::int32_t index) const override;

    // Brings the editor up to date with the latest display snapshot (the window's paced tick).
    void refresh() noexcept;

private:
    struct Platform;  // the window and, on Linux, the run loop's handlers
    Vst3View(Vst3Instrument& instrument, InstrumentCore& core);
    ~Vst3View();
    vst3::FUnknown* identity() noexcept { return static_cast<vst3::IPlugView*>(this); }
    std::int32_t physicalWidth() const noexcept;
    std::int32_t physicalHeight() const noexcept;
    void closeWindow() noexcept;

    std::atomic<vst3::uint32> references_{1};
    Vst3Instrument* instrument_;         // kept with a reference; null once the instrument terminated
    vst3::IPlugFrame* frame_ = nullptr;  // kept with a reference
    double scale_ = 1.0;
    std::unique_ptr<editor::Editor> editor_;
    std::unique_ptr<DisplaySnapshot> snapshot_;
    std::unique_ptr<Platform> platform_;  // while attached
    bool displayOpen_ = false;
    // The host hears of a gesture once it has a value.
    editor::EditGesture gesture_;
};

}  // namespace vornelio::vst3plugin
