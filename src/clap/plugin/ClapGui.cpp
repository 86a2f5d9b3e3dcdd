/*
 * Runs the plug-in's editor for a CLAP host. The host's calls enter through the static records at
 * the end, which find the instance's ClapGui and forward to it; create builds snapshot, editor and
 * window in turn, then opens the core's display and, where the platform needs it, registers with
 * the host's loop. Edits go the other way: the editor's calls change the core at once and queue
 * events in the outbox for the host. closeEditor is the one way down, shared by destroy, the
 * destructor and each failed step of create.
 */
#include "ClapGui.h"

#include <cstring>
#include <new>

#include "ClapInstrument.h"
#include "editor/Editor.h"
#include "editor/ParameterScale.h"
#include "instrument/ParameterList.h"

namespace vornelio {

namespace {

using namespace clap;

// The cast is unchecked, so T must be the record type that belongs to id. The answer may be null,
// and callers test for that before use.
template <typename T>
const T* hostExtension(const clap_host_t* host, const char* id) {
    return host->get_extension != nullptr ? static_cast<const T*>(host->get_extension(host, id)) : nullptr;
}

bool isParameter(std::int32_t index) { return findParameter(index) != nullptr; }

}  // namespace

// Looks up the host's extensions once and keeps the pointers. CLAP allows get_extension only from
// the plug-in's init on, so this object must not be made earlier. The outbox and the processing
// flag are held by reference and must outlive it.
ClapGui::ClapGui(const clap_host_t* host, InstrumentCore& core, ClapParamOutbox& outbox,
                 const std::atomic<bool>& processing) noexcept
    : CoreHost(core), host_(host), outbox_(outbox), processing_(processing) {
    hostParams_ = hostExtension<clap_host_params_t>(host, CLAP_EXT_PARAMS);
    hostTimer_ = hostExtension<clap_host_timer_support_t>(host, CLAP_EXT_TIMER_SUPPORT);
    hostFd_ = hostExtension<clap_host_posix_fd_support_t>(host, CLAP_EXT_POSIX_FD_SUPPORT);
    hostGui_ = hostExtension<clap_host_gui_t>(host, CLAP_EXT_GUI);
}

// Withdraws the timer and descriptor registrations if the host never called destroy; after a
// destroy there is nothing left to undo.
ClapGui::~ClapGui() { closeEditor(); }

// Where the window needs the host's loop, all four functions called here must be present. create,
// closeEditor and noteLost rely on this and call them without a null test.
bool ClapGui::offered() const noexcept {
    const ClapGuiPlatform platform = ClapGuiWindow::platform();
    if (platform.api == nullptr) {
        return false;
    }
    return !platform.usesHostLoop || (hostTimer_ != nullptr && hostTimer_->register_timer != nullptr &&
                                      hostTimer_->unregister_timer != nullptr && hostFd_ != nullptr &&
                                      hostFd_->register_fd != nullptr && hostFd_->unregister_fd != nullptr);
}

// ---- clap.gui ----

bool ClapGui::isApiSupported(const char* api, bool floating) const noexcept {
    // Embedded only: the editor is a view in the host's window, never a window of its own.
    return offered() && !floating && api != nullptr && std::strcmp(api, ClapGuiWindow::platform().api) == 0;
}

// On false neither output is written.
bool ClapGui::preferredApi(const char** api, bool* floating) const noexcept {
    if (!offered() || api == nullptr || floating == nullptr) {
        return false;
    }
    *api = ClapGuiWindow::platform().api;
    *floating = false;
    return true;
}

// Allows one editor at a time; a second create before destroy is refused and leaves the first
// untouched.
bool ClapGui::create(const char* api, bool floating) noexcept {
    if (editor_ || !isApiSupported(api, floating)) {
        return false;
    }
    // An exception leaving this noexcept function would end the host's process, so a failed
    // construction becomes an answer of false.
    try {
        snapshot_ = std::make_unique<DisplaySnapshot>();
        editor_ = std::make_unique<editor::Editor>(*this);
    } catch (...) {
        closeEditor();
        return false;
    }
    window_ = ClapGuiWindow::create(*editor_, *this);
    if (!window_) {
        closeEditor();
        return false;
    }
    // Opened only once the window exists, because closeEditor closes the display only when there
    // is a window. That keeps the two calls paired on every path.
    core_.openDisplay();
    toldLost_ = false;
    if (ClapGuiWindow::platform().usesHostLoop) {
        // Both registrations are needed. If one fails, closeEditor withdraws the other, guided by
        // timerRegistered_ and watchedFd_; timer_ means something only while timerRegistered_ is
        // true.
        timerRegistered_ = hostTimer_->register_timer(host_, ClapGuiWindow::kTimerPeriodMs, &timer_);
        const int fd = window_->fd();
        if (fd >= 0 && hostFd_->register_fd(host_, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR)) {
            watchedFd_ = fd;
        }
        if (!timerRegistered_ || watchedFd_ < 0) {
            closeEditor();
            return false;
        }
    }
    return true;
}

void ClapGui::destroy() noexcept {
    // An editor closed in the middle of a drag ends its gesture for the host.
    if (gesture_.open() >= 0) {
        // Must come before closeEditor, which resets gesture_ and with it the index of the open
        // gesture.
        endEdit(gesture_.open());
    }
    closeEditor();
}

// Undoes whatever exists, so it also serves a half-built editor and may be called twice. The order
// matters: the host stops watching the descriptor before the window it came from goes, and the
// window goes before the editor it was given by reference. It tells the host nothing of an open
// gesture.
void ClapGui::closeEditor() noexcept {
    gesture_ = editor::EditGesture{};
    if (timerRegistered_) {
        hostTimer_->unregister_timer(host_, timer_);
        timerRegistered_ = false;
    }
    if (watchedFd_ >= 0) {
        hostFd_->unregister_fd(host_, watchedFd_);
        watchedFd_ = -1;
    }
    if (window_) {
        window_.reset();
        core_.closeDisplay();
    }
    editor_.reset();
    snapshot_.reset();
}

bool ClapGui::setScale(double scale) noexcept { return window_ && window_->setScale(scale); }

bool ClapGui::size(std::uint32_t* width, std::uint32_t* height) const noexcept {
    if (!window_ || width == nullptr || height == nullptr) {
        return false;
    }
    *width = window_->width();
    *height = window_->height();
    return true;
}

// The editor keeps its logical size: the host's scale sets its pixels, the host's frame does not.
bool ClapGui::resizeHints(clap_gui_resize_hints_t* hints) const noexcept {
    // Needs no open editor, since the answer is made of constants.
    if (hints == nullptr) {
        return false;
    }
    *hints = {false, false, true, static_cast<std::uint32_t>(editor::kLogicalWidth),
              static_cast<std::uint32_t>(editor::kLogicalHeight)};
    return true;
}

// Overwrites the host's proposal with the current size. With a window of 800 by 600, a proposed
// 1000 by 700 comes back as 800 by 600, which setSize then accepts.
bool ClapGui::adjustSize(std::uint32_t* width, std::uint32_t* height) const noexcept {
    return size(width, height);
}

// Changes nothing: it answers true only for the size the window already has.
bool ClapGui::setSize(std::uint32_t width, std::uint32_t height) noexcept {
    return window_ && width == window_->width() && height == window_->height();
}

// The api is compared before the window reads the parent, because it decides which member of the
// union is valid.
bool ClapGui::setParent(const clap_window_t* parent) noexcept {
    return window_ && parent != nullptr && parent->api != nullptr &&
           std::strcmp(parent->api, ClapGuiWindow::platform().api) == 0 && window_->setParent(*parent);
}

bool ClapGui::show() noexcept { return window_ && window_->show(); }
bool ClapGui::hide() noexcept { return window_ && window_->hide(); }

// ---- The host's loop ----

void ClapGui::onTimer(clap_id id) noexcept {
    // timer_ keeps its old number after the timer is withdrawn, so the id alone would not rule out
    // a late tick.
    if (window_ && timerRegistered_ && id == timer_) {
        window_->onTimer();
        noteLost();
    }
}

void ClapGui::onFd(int fd, std::uint32_t) noexcept {
    // The flags are not looked at: readable and error both go to the window, and noteLost then
    // checks whether it has been lost.
    if (window_ && fd == watchedFd_) {
        window_->onFd();
        noteLost();
    }
}

// Tells the host once per editor that the window is gone; create rearms it. The editor and window
// objects stay until the host calls destroy.
void ClapGui::noteLost() noexcept {
    if (!window_->lost() || toldLost_) {
        return;
    }
    toldLost_ = true;
    // A descriptor that stays readable for ever and a timer with nothing to draw would only cost the host.
    if (timerRegistered_) {
        hostTimer_->unregister_timer(host_, timer_);
        timerRegistered_ = false;
    }
    if (watchedFd_ >= 0) {
        hostFd_->unregister_fd(host_, watchedFd_);
        watchedFd_ = -1;
    }
    if (hostGui_ != nullptr && hostGui_->closed != nullptr) {
        // Kept as the last step, since a host may call destroy from inside closed; neither this
        // method nor its callers touch a member afterwards.
        hostGui_->closed(host_, true);
    }
}

// Called back by the window. snapshot_ is made before editor_ and dropped after it, so testing
// editor_ covers both. When readDisplay answers false the editor is not updated.
void ClapGui::refreshEditor() noexcept {
    if (editor_ && core_.readDisplay(*snapshot_)) {
        editor_->update(*snapshot_);
    }
}

// ---- What the editor calls ----
// Keys, the pedal and controller 127 go on the core's event path as CoreHost sends them.

// The plug-in applies its own edit at once (hosts do not echo it back) and tells the host, which records
// it as automation: begin with the first value, the values (plain, as the parameter's info declares its
// range), end. A parameter the host may not automate (Free length) has no gesture to record: the host
// hears its values alone.
void ClapGui::beginEdit(std::int32_t index) {
    // Sends nothing yet: the begin is queued by setParameter together with the first value.
    if (isParameter(index) && editor::automatable(index)) {
        gesture_.begin(index);
    }
}

void ClapGui::setParameter(std::int32_t index, float value) {
    if (!isParameter(index)) {
        return;
    }
    // The qualified name calls the base class, which applies the edit to the core; without it this
    // override would call itself for ever.
    CoreHost::setParameter(index, value);
    const auto id = static_cast<std::uint32_t>(index);
    if (!editor::automatable(index)) {
        // The host receives the plainValue conversion, while the core above was given the editor's
        // own value.
        outbox_.value(id, plainValue(index, value));
        requestFlush();
        return;
    }
    // gesture_ decides whether this value also needs a begin or an end. Whatever it asks for, the
    // queue order is begin, value, end.
    const editor::EditGesture::Steps steps = gesture_.value(index);
    if (steps.begin) {
        outbox_.begin(id);
    }
    outbox_.value(id, plainValue(index, value));
    if (steps.end) {
        outbox_.end(id);
    }
    requestFlush();
}

void ClapGui::endEdit(std::int32_t index) {
    // An end is queued only if gesture_ reports one is due, so that it matches a begin the host
    // was told of.
    if (gesture_.end(index)) {
        outbox_.end(static_cast<std::uint32_t>(index));
        requestFlush();
    }
}

// Callers queue their events first, so that the flush finds them. If the host has no
// request_flush, they stay in the outbox.
void ClapGui::requestFlush() noexcept {
    // While the host processes, the next block hands the edits over; otherwise it is asked for a flush.
    if (!processing_.load(std::memory_order_acquire) && hostParams_ != nullptr &&
        hostParams_->request_flush != nullptr) {
        hostParams_->request_flush(host_);
    }
}

// ---- The records ----

namespace {

// Null when no instrument is found or it has no gui. The forwarding functions below then answer
// false or do nothing.
ClapGui* guiOf(const clap_plugin_t* p) {
    ClapInstrument* instrument = ClapInstrument::from(p);
    return instrument != nullptr ? instrument->gui() : nullptr;
}

bool guiIsApiSupported(const clap_plugin_t* p, const char* api, bool floating) {
    return guiOf(p) != nullptr && guiOf(p)->isApiSupported(api, floating);
}
bool guiPreferredApi(const clap_plugin_t* p, const char** api, bool* floating) {
    return guiOf(p) != nullptr && guiOf(p)->preferredApi(api, floating);
}
bool guiCreate(const clap_plugin_t* p, const char* api, bool floating) {
    return guiOf(p) != nullptr && guiOf(p)->create(api, floating);
}
void guiDestroy(const clap_plugin_t* p) {
    if (guiOf(p) != nullptr) {
        guiOf(p)->destroy();
    }
}
bool guiSetScale(const clap_plugin_t* p, double scale) {
    return guiOf(p) != nullptr && guiOf(p)->setScale(scale);
}
bool guiGetSize(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
    return guiOf(p) != nullptr && guiOf(p)->size(width, height);
}
// Agrees with resizeHints and setSize, which hold the window to its own size.
bool guiCanResize(const clap_plugin_t*) { return false; }
bool guiResizeHints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
    return guiOf(p) != nullptr && guiOf(p)->resizeHints(hints);
}
bool guiAdjustSize(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
    return guiOf(p) != nullptr && guiOf(p)->adjustSize(width, height);
}
bool guiSetSize(const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) {
    return guiOf(p) != nullptr && guiOf(p)->setSize(width, height);
}
bool guiSetParent(const clap_plugin_t* p, const clap_window_t* window) {
    return guiOf(p) != nullptr && guiOf(p)->setParent(window);
}
// Only floating windows have a transient parent or a title.
bool guiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
// Left empty but present, so that the record has no null entry for a host to call.
void guiSuggestTitle(const clap_plugin_t*, const char*) {}
bool guiShow(const clap_plugin_t* p) { return guiOf(p) != nullptr && guiOf(p)->show(); }
bool guiHide(const clap_plugin_t* p) { return guiOf(p) != nullptr && guiOf(p)->hide(); }

// Filled by position, so the order must follow clap_plugin_gui_t. Several entries share a
// signature, such as show and hide or get_size and adjust_size, and the compiler would not notice
// them swapped.
constexpr clap_plugin_gui_t kGui = {guiIsApiSupported, guiPreferredApi, guiCreate,    guiDestroy,
                                    guiSetScale,       guiGetSize,      guiCanResize, guiResizeHints,
                                    guiAdjustSize,     guiSetSize,      guiSetParent, guiSetTransient,
                                    guiSuggestTitle,   guiShow,         guiHide};

void onTimer(const clap_plugin_t* p, clap_id id) {
    if (guiOf(p) != nullptr) {
        guiOf(p)->onTimer(id);
    }
}
constexpr clap_plugin_timer_support_t kTimer = {onTimer};

void onFd(const clap_plugin_t* p, int fd, std::uint32_t flags) {
    if (guiOf(p) != nullptr) {
        guiOf(p)->onFd(fd, flags);
    }
}
constexpr clap_plugin_posix_fd_support_t kFd = {onFd};

}  // namespace

// The records are constants shared by all instances and live as long as the library is loaded; the
// instance is found from the plug-in pointer in each call.
const clap_plugin_gui_t* ClapGui::guiExtension() noexcept { return &kGui; }
const clap_plugin_timer_support_t* ClapGui::timerExtension() noexcept { return &kTimer; }
const clap_plugin_posix_fd_support_t* ClapGui::fdExtension() noexcept { return &kFd; }

}  // namespace vornelio
