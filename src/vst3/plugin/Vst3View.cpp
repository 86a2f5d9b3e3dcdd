/*
 * Shows the editor in a child of the host's window and carries its parameter edits to the host.
 * attached builds a Platform step by step, and once that exists any failure goes through
 * closeWindow, which undoes whatever was reached; removed and detachFromInstrument take the same
 * way out. While the display is open, refresh moves the core's snapshot into the editor. Edits
 * come back through beginEdit, setParameter and endEdit, with gesture_ deciding when the host
 * hears a start or an end. Detaching clears instrument_, so later uses test it first.
 */
#include "Vst3View.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "Vst3Instrument.h"
#include "Vst3Parameters.h"
#include "editor/Editor.h"

#if defined(_WIN32)
#include "editor/Win32Window.h"
#else
#include "editor/X11Window.h"
#endif

namespace vornelio::vst3plugin {

namespace {

using namespace vst3;

#if defined(_WIN32)
constexpr char kPlatformType[] = "HWND";
#else
constexpr char kPlatformType[] = "X11EmbedWindowID";
// The redraw pace on the host's run loop: 40 a second at most, none when nothing changed.
constexpr uint64 kTimerMilliseconds = 25;
#endif

// beginEdit and setParameter ignore an index outside this range; parameterValue leaves it to
// CoreHost.
bool isValue(std::int32_t index) { return index >= 0 && index < kValueParameters; }

}  // namespace

#if defined(_WIN32)

struct Vst3View::Platform {
    explicit Platform(Vst3View&) {}
    std::unique_ptr<editor::Win32Window> window;
};

#else

// The handlers the run loop calls: sub-objects whose references are the view's.
struct Vst3View::Platform {
    class Events final : public IEventHandler {
    public:
        explicit Events(Vst3View& view) : view_(view) {}
        tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
            return answer(this, iid, obj);
        }
        uint32 VST3_CALL addRef() override { return view_.addRef(); }
        uint32 VST3_CALL release() override { return view_.release(); }
        void VST3_CALL onFDIsSet(int) override {
            // reset() in closeWindow clears platform_ before it destroys the Platform, so a call
            // that arrives while the handlers are being unregistered does nothing.
            if (view_.platform_ && view_.platform_->window) {
                view_.platform_->window->serve();
                view_.platform_->noteLost();
            }
        }

    private:
        Vst3View& view_;
    };
    class Timer final : public ITimerHandler {
    public:
        explicit Timer(Vst3View& view) : view_(view) {}
        tresult VST3_CALL queryInterface(const TUID iid, void** obj) override {
            return answer(this, iid, obj);
        }
        uint32 VST3_CALL addRef() override { return view_.addRef(); }
        uint32 VST3_CALL release() override { return view_.release(); }
        void VST3_CALL onTimer() override {
            if (view_.platform_ && view_.platform_->window) {
                // What arrived since the last call first (a host may serve the descriptor late), then the
                // editor's news, then a drawing only if something changed.
                view_.platform_->window->serve();
                view_.refresh();
                view_.platform_->window->tick();
                view_.platform_->noteLost();
            }
        }

    private:
        Vst3View& view_;
    };

    // One body for both handlers: the handler's type picks the interface, so Events answers to
    // FUnknown and IEventHandler, Timer to FUnknown and ITimerHandler. Any other id gets a null
    // pointer.
    template <typename Handler>
    static tresult answer(Handler* self, const TUID iid, void** obj) {
        if (obj == nullptr) {
            return kInvalidArgument;
        }
        using Interface = std::conditional_t<std::is_same_v<Handler, Events>, IEventHandler, ITimerHandler>;
        if (FUnknown::iid.matches(iid) || Interface::iid.matches(iid)) {
            *obj = static_cast<Interface*>(self);
            self->addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    explicit Platform(Vst3View& view) : events(view), timer(view) {}
    // The body runs before any member is destroyed, so the loop lets go of the handlers and the
    // window's descriptor while they still exist.
    ~Platform() { stop(); }
    // A connection to the display that broke stays readable for ever and has nothing to draw: the run loop
    // serves it no more. The window stays, empty, until the host removes the view.
    void noteLost() noexcept {
        if (window->connectionLost()) {
            stop();
        }
    }
    // May run twice, once for a lost connection and again from the destructor; the null runLoop
    // makes the second run harmless. The two flags let a half-finished attach unregister only what
    // was registered.
    void stop() noexcept {
        if (runLoop != nullptr) {
            if (timerRegistered) {
                runLoop->unregisterTimer(&timer);
            }
            if (eventsRegistered) {
                runLoop->unregisterEventHandler(&events);
            }
            runLoop->release();
            runLoop = nullptr;
        }
        timerRegistered = eventsRegistered = false;
    }

    Events events;
    Timer timer;
    IRunLoop* runLoop = nullptr;  // kept with a reference
    bool timerRegistered = false;
    bool eventsRegistered = false;
    std::unique_ptr<editor::X11Window> window;
};

#endif

Vst3View* Vst3View::create(Vst3Instrument& instrument, InstrumentCore& core) noexcept {
    try {
        return new Vst3View(instrument, core);
    } catch (...) {
        return nullptr;
    }
}

Vst3View::Vst3View(Vst3Instrument& instrument, InstrumentCore& core)
    : CoreHost(core),
      instrument_(&instrument),
      editor_(std::make_unique<editor::Editor>(*this)),
      snapshot_(std::make_unique<DisplaySnapshot>()) {
    // Taken after the allocations, which may throw: a failed constructor runs no destructor, and
    // the reference would never be given back.
    instrument_->addRef();
}

Vst3View::~Vst3View() {
    // Also closes the window of a view that is released without a call to removed.
    detachFromInstrument();
    if (frame_ != nullptr) {
        frame_->release();
    }
}

void Vst3View::detachFromInstrument() noexcept {
    // The window goes first, while instrument_ is still set: ending an open gesture needs the
    // instrument's component handler.
    closeWindow();
    if (instrument_ != nullptr) {
        // The member is cleared before the calls, so a nested detach finds nothing left to do. The
        // release comes last because it may destroy the instrument.
        Vst3Instrument* instrument = instrument_;
        instrument_ = nullptr;
        instrument->viewClosed(this);
        instrument->release();
    }
}

// ---- FUnknown ----

tresult Vst3View::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    // The view has an FUnknown through each of its two interfaces, and a host may compare such
    // pointers for identity; identity() settles on the IPlugView one.
    if (FUnknown::iid.matches(iid) || IPlugView::iid.matches(iid)) {
        *obj = identity();
    } else if (IPlugViewContentScaleSupport::iid.matches(iid)) {
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    } else {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 Vst3View::addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Vst3View::release() {
    // The acquire-release order makes what other threads wrote before their own release visible to
    // the one that deletes.
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

// ---- IPlugView ----

tresult Vst3View::isPlatformTypeSupported(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult Vst3View::attached(void* parent, FIDString type) {
    // A second attach without a removed in between is refused, as is one after the instrument has
    // terminated.
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue || platform_ ||
        instrument_ == nullptr) {
        return kResultFalse;
    }
    try {
        platform_ = std::make_unique<Platform>(*this);
    } catch (...) {
        return kOutOfMemory;
    }
#if defined(_WIN32)
    // The callback's `this` stays valid because platform_ owns the window, and the view's
    // destructor closes it before the members go.
    platform_->window =
        editor::Win32Window::create(static_cast<HWND>(parent), *editor_, scale_, [this] { refresh(); });
    if (!platform_->window) {
        closeWindow();
        return kResultFalse;
    }
#else
    // The run loop: the frame's, else where the host lends it to the plug-in (the handler, the contexts).
    FUnknown* hosts[4] = {frame_, nullptr, nullptr, nullptr};
    // The frame keeps slot 0 and is therefore asked first.
    instrument_->hostObjects(hosts + 1);
    for (FUnknown* host : hosts) {
        void* found = nullptr;
        // The null test stands before the query, so once a loop is found no further host is asked
        // and no second reference is taken.
        if (platform_->runLoop == nullptr && host != nullptr &&
            host->queryInterface(IRunLoop::iid.bytes, &found) == kResultOk && found != nullptr) {
            platform_->runLoop = static_cast<IRunLoop*>(found);
        }
    }
    if (platform_->runLoop == nullptr) {
        closeWindow();
        return kResultFalse;
    }
    platform_->window = editor::X11Window::connect(*editor_);
    // Evaluated left to right: the scale is set before the window is embedded, and the first
    // failure ends the chain.
    if (!platform_->window || !platform_->window->setScale(scale_) ||
        !platform_->window->embed(reinterpret_cast<unsigned long>(parent))) {
        closeWindow();
        return kResultFalse;
    }
    platform_->eventsRegistered =
        platform_->runLoop->registerEventHandler(&platform_->events, platform_->window->fd()) == kResultOk;
    platform_->timerRegistered =
        platform_->runLoop->registerTimer(&platform_->timer, kTimerMilliseconds) == kResultOk;
    if (!platform_->eventsRegistered || !platform_->timerRegistered) {
        closeWindow();
        return kResultFalse;
    }
#endif
    // Opened only when nothing can fail any more. displayOpen_ must be set before refresh, which
    // otherwise does nothing, and refresh precedes show so that the editor has what the core
    // offers when the window appears.
    core_.openDisplay();
    displayOpen_ = true;
    refresh();
    platform_->window->show();
    return kResultOk;
}

tresult Vst3View::removed() {
    if (!platform_) {
        return kResultFalse;
    }
    closeWindow();
    return kResultOk;
}

void Vst3View::closeWindow() noexcept {
    // A host that heard beginEdit must also hear endEdit, even if the window goes in mid-drag.
    // open() is negative when there is no gesture.
    if (gesture_.open() >= 0) {
        endEdit(gesture_.open());
    }
    platform_.reset();  // the run loop's handlers go first, then the window
    if (displayOpen_) {
        core_.closeDisplay();
        displayOpen_ = false;
    }
}

// The window takes the pointer and the wheel itself; no key does anything.
tresult Vst3View::onWheel(float) { return kResultFalse; }
tresult Vst3View::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult Vst3View::onKeyUp(char16, int16, int16) { return kResultFalse; }
tresult Vst3View::onFocus(TBool) { return kResultOk; }

// Rounds to the nearest pixel: a logical 333 at scale 1.5 is 499.5 and gives 500. The sizes
// reported, checked and requested share this rounding, so one handed to the host compares equal
// when it comes back.
std::int32_t Vst3View::physicalWidth() const noexcept {
    return static_cast<std::int32_t>(std::lround(editor::kLogicalWidth * scale_));
}
std::int32_t Vst3View::physicalHeight() const noexcept {
    return static_cast<std::int32_t>(std::lround(editor::kLogicalHeight * scale_));
}

tresult Vst3View::getSize(ViewRect* size) {
    if (size == nullptr) {
        return kInvalidArgument;
    }
    *size = {0, 0, physicalWidth(), physicalHeight()};
    return kResultOk;
}

tresult Vst3View::onSize(ViewRect* newSize) {
    if (newSize == nullptr) {
        return kInvalidArgument;
    }
    // The size is the scale's: any other is refused, and the window keeps its own.
    return newSize->right - newSize->left == physicalWidth() &&
                   newSize->bottom - newSize->top == physicalHeight()
               ? kResultOk
               : kResultFalse;
}

tresult Vst3View::setFrame(IPlugFrame* frame) {
    // The new frame is referenced before the old one is released, so setting the same frame again
    // cannot drop its last reference. Null just clears it.
    if (frame != nullptr) {
        frame->addRef();
    }
    if (frame_ != nullptr) {
        frame_->release();
    }
    frame_ = frame;
    return kResultOk;
}

tresult Vst3View::canResize() { return kResultFalse; }

tresult Vst3View::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) {
        return kInvalidArgument;
    }
    // The corner stays and the extent is replaced: for a 600 by 400 view, a rectangle at 10, 20
    // ends at 610, 420.
    rect->right = rect->left + physicalWidth();
    rect->bottom = rect->top + physicalHeight();
    return kResultTrue;
}

// ---- IPlugViewContentScaleSupport ----

tresult Vst3View::setContentScaleFactor(float factor) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(factor >= 0.5f && factor <= 4.0f)) {
        return kResultFalse;
    }
    if (static_cast<double>(factor) == scale_) {
        return kResultOk;
    }
    // Stored before the frame is asked to resize, since the host may answer with onSize, which
    // checks against the new scale. Without a window the value waits for attached.
    scale_ = factor;
    if (platform_ && platform_->window) {
        platform_->window->setScale(scale_);
        if (frame_ != nullptr) {
            ViewRect size{0, 0, physicalWidth(), physicalHeight()};
            frame_->resizeView(this, &size);
        }
    }
    return kResultOk;
}

// ---- What the editor calls ----

void Vst3View::refresh() noexcept {
    // When the core gives no snapshot, the editor keeps what it last had.
    if (displayOpen_ && core_.readDisplay(*snapshot_)) {
        editor_->update(*snapshot_);
    }
}

void Vst3View::beginEdit(std::int32_t index) {
    if (isValue(index)) {
        gesture_.begin(index);
    }
}

void Vst3View::setParameter(std::int32_t index, float value) {
    if (!isValue(index) || instrument_ == nullptr) {
        return;
    }
    // Shown before the handler is looked up, so parameterValue returns the new value even where no
    // host hears of it. The gesture advances before that test too.
    instrument_->showValue(index, value);
    const editor::EditGesture::Steps steps = gesture_.value(index);
    IComponentHandler* handler = instrument_->componentHandler();
    if (handler == nullptr) {
        return;  // a host without a handler hears nothing; the value stays only shown
    }
    const ParamID id = parameterIdAt(index);
    // With both flags set, the host hears a complete edit from this one call.
    if (steps.begin) {
        handler->beginEdit(id);
    }
    handler->performEdit(id, value);
    if (steps.end) {
        handler->endEdit(id);
    }
}

void Vst3View::endEdit(std::int32_t index) {
    IComponentHandler* handler = instrument_ != nullptr ? instrument_->componentHandler() : nullptr;
    // The gesture is ended first in the condition, so it closes even when there is no handler to
    // tell.
    if (gesture_.end(index) && handler != nullptr) {
        handler->endEdit(parameterIdAt(index));
    }
}

float Vst3View::parameterValue(std::int32_t index) const {
    // The shown value is preferred because an edit reaches the core only later, through the host;
    // reading the core would make a control jump back meanwhile.
    return instrument_ != nullptr && isValue(index) ? static_cast<float>(instrument_->shownValue(index))
                                                    : CoreHost::parameterValue(index);
}

}  // namespace vornelio::vst3plugin
