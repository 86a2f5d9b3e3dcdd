/*
 * Connects the editor to a plug-in it can reach only through the host's port calls. Editor actions
 * come in through the EditorHost methods and leave through write_, as Press objects or control
 * values; the host's reports come in through portEvent(), which stores control values in values_
 * and passes display atoms to reader_. idle() then hands the reader's snapshot to the editor and
 * repeats the Open message when displays stop coming. create() must succeed before anything else
 * is called, since the other methods use the window, editor and write function without checking
 * them.
 */
#include "Lv2Ui.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "Lv2Instrument.h"
#include "editor/ParameterScale.h"
#include "instrument/InstrumentCore.h"
#include "lv2/atom/util.h"
#include "lv2/options/options.h"

namespace vornelio {

namespace {

using namespace std::chrono_literals;

// How long a UI waits for a display before it says again that it is open.
constexpr auto kReopenAfter = 1s;

// The parameters the editor shows, in its order, with the plug-in's control port of each (its role in
// Lv2Instrument.h). The editor's values go from 0 to 1; the ports take the parameters' plain values.
constexpr std::uint32_t kParameterPorts[] = {kFeedbackPort, kLoopMixPort,        kDryMixPort,
                                             kLengthInPort, kControlChannelPort, kFreeLengthPort};
// parameterPort() indexes this table with the editor's parameter index, so a parameter added
// without its port must stop the build.
static_assert(std::size(kParameterPorts) == kNumMusicalParams);

// Null can mean that the feature is absent or that its data is null; callers treat both as not
// offered.
const void* feature(const LV2_Feature* const* features, const char* uri) noexcept {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) {
            return (*f)->data;
        }
    }
    return nullptr;
}

// The host's scale from the options it passes, or 1.
double scaleFrom(const LV2_Options_Option* options, const LV2_URID_Map& map) noexcept {
    const LV2_URID scaleFactor = map.map(map.handle, LV2_UI__scaleFactor);
    const LV2_URID atomFloat = map.map(map.handle, LV2_ATOM__Float);
    for (const LV2_Options_Option* o = options; o != nullptr && o->key != 0; ++o) {
        // An option of another type or size, or a scale outside 0.5 to 4, is passed over and the
        // search goes on: 2.0 is taken, while 5.0 alone ends in the default 1.0.
        if (o->key == scaleFactor && o->type == atomFloat && o->size == sizeof(float) &&
            o->value != nullptr) {
            const float scale = *static_cast<const float*>(o->value);
            if (std::isfinite(scale) && scale >= 0.5f && scale <= 4.0f) {
                return scale;
            }
        }
    }
    return 1.0;
}

}  // namespace

// reader_ copies urids_, so urids_ has to stay declared before it in the class: members are built
// in declaration order, not in the order written here.
Lv2Ui::Lv2Ui(const LV2_URID_Map& map) noexcept : urids_(map), reader_(urids_) {
    for (float& v : values_) {
        v = std::numeric_limits<float>::quiet_NaN();
    }
}

std::unique_ptr<Lv2Ui> Lv2Ui::create(const char* pluginUri, LV2UI_Write_Function write,
                                     LV2UI_Controller controller, LV2UI_Widget* widget,
                                     const LV2_Feature* const* features) noexcept {
    const auto* map = static_cast<const LV2_URID_Map*>(feature(features, LV2_URID__map));
    void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
    std::int32_t channels = 0;
    if (pluginUri != nullptr && std::strcmp(pluginUri, kMonoPluginUri) == 0) {
        channels = 1;
    } else if (pluginUri != nullptr && std::strcmp(pluginUri, kStereoPluginUri) == 0) {
        channels = 2;
    }
    if (map == nullptr || parent == nullptr || write == nullptr || channels == 0 || widget == nullptr) {
        return nullptr;
    }
    // From here on a plain return of null cleans up: the unique_ptr destroys what was built, and
    // with opened_ still false the destructor sends no Close.
    std::unique_ptr<Lv2Ui> ui(new (std::nothrow) Lv2Ui(*map));
    if (!ui) {
        return nullptr;
    }
    ui->write_ = write;
    ui->controller_ = controller;
    ui->channels_ = channels;
    ui->touch_ = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    // create() is noexcept, so an exception leaving the editor's constructor would end the host's
    // process.
    try {
        ui->editor_ = std::make_unique<editor::Editor>(*ui);
    } catch (...) {
        return nullptr;
    }
    ui->window_ = editor::X11Window::connect(*ui->editor_);
    if (!ui->window_ || !ui->window_->embed(reinterpret_cast<unsigned long>(parent))) {
        return nullptr;
    }
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    // The scale is set before width() and height() are read for the resize request below.
    ui->window_->setScale(scaleFrom(options, *map));
    if (const auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize))) {
        resize->ui_resize(resize->handle, static_cast<int>(ui->window_->width()),
                          static_cast<int>(ui->window_->height()));
    }
    ui->window_->show();
    *widget = reinterpret_cast<LV2UI_Widget>(ui->window_->window());
    ui->sendMessage(ui->urids_.open);
    ui->opened_ = true;
    return ui;
}

Lv2Ui::~Lv2Ui() {
    // Only a UI that said it opened says it closes: a failed one must not close another's display.
    if (opened_) {
        sendMessage(urids_.close);
    }
    // The window goes before the editor it was connected to, so it never outlives the object it
    // refers to.
    window_.reset();
}

std::uint32_t Lv2Ui::portIndex(std::uint32_t role) const noexcept {
    // As the plug-in's connectPort: the mono plug-in has no second input.
    return channels_ == 1 && role > kInput2Port ? role - 1 : role;
}

// The index is not checked here: callers test it against kNumMusicalParams or loop below that.
std::uint32_t Lv2Ui::parameterPort(std::int32_t index) const noexcept {
    return portIndex(kParameterPorts[index]);
}

void Lv2Ui::sendMessage(LV2_URID type) noexcept {
    LV2_Atom_Object object = {};
    object.atom.type = urids_.atomObject;
    // An atom's size leaves out its own 8-byte header: the body is 8 bytes, while 16 are written.
    // The object has no properties; its type says everything.
    object.atom.size = sizeof(LV2_Atom_Object_Body);
    object.body.otype = type;
    write_(controller_, portIndex(kMidiInPort), sizeof(object), urids_.atomEventTransfer, &object);
    // Restarting both marks makes idle() wait a full kReopenAfter before it repeats an Open.
    lastOpen_ = std::chrono::steady_clock::now();
    messagesAtLastOpen_ = reader_.messages();
}

void Lv2Ui::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                      const void* buffer) noexcept {
    if (buffer == nullptr) {
        return;
    }
    // Format 0 is LV2's plain float control value. It is only stored here, and the editor gets it
    // through parameterValue().
    if (format == 0 && size == sizeof(float)) {
        for (std::int32_t i = 0; i < kNumMusicalParams; ++i) {
            if (port == parameterPort(i)) {
                std::memcpy(&values_[i], buffer, sizeof(float));
            }
        }
    } else if (format == urids_.atomEventTransfer && port == portIndex(kNotifyPort) &&
               size >= sizeof(LV2_Atom)) {
        // The size check above guarantees a readable atom header; the reader needs the size to
        // check the rest.
        reader_.read(static_cast<const LV2_Atom*>(buffer), size);
    }
}

int Lv2Ui::idle() noexcept {
    window_->serve();
    const auto now = std::chrono::steady_clock::now();
    // A changed count means the plug-in is sending, so the wait starts afresh. If the last display
    // was noticed at 10.0 s, the first idle after 11.0 s sends an Open, and further ones follow
    // more than a second apart until a display arrives.
    if (reader_.messages() != messagesAtLastOpen_) {
        lastOpen_ = now;
        messagesAtLastOpen_ = reader_.messages();
    } else if (now - lastOpen_ > kReopenAfter) {
        sendMessage(urids_.open);
    }
    // The editor takes every snapshot, also an unchanged one: its clock puts out the last action's light.
    try {
        // Before the first display the snapshot holds only default values, which are not shown.
        if (reader_.messages() > 0) {
            editor_->update(reader_.snapshot());
        }
    } catch (...) {
        // A text the editor could not make: the next idle tries again.
    }
    window_->tick();
    // Any other value would tell the host that the UI has closed.
    return 0;
}

bool Lv2Ui::sendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    // A Press rather than a bare MIDI event, so that the plug-in tells the click from the host's MIDI.
    struct {
        LV2_Atom_Object object;
        LV2_Atom_Property_Body property;
        std::int32_t message;
    } press = {};
    press.object.atom.type = urids_.atomObject;
    // The object takes 16 bytes, the property's key, context and atom header 16, and the message
    // 4: 36 in all, less the 8-byte header gives 28. The members must stay in this order without
    // gaps, because the struct is sent as it lies in memory.
    press.object.atom.size = sizeof(press) - sizeof(LV2_Atom);
    press.object.body.otype = urids_.press;
    press.property.key = urids_.pressMessage;
    press.property.value.type = urids_.atomInt;
    press.property.value.size = sizeof(std::int32_t);
    press.message = status << 16 | data1 << 8 | data2;
    write_(controller_, portIndex(kMidiInPort), sizeof(press), urids_.atomEventTransfer, &press);
    // The host's write function returns nothing, so true says only that the message was handed
    // over.
    return true;
}

// beginEdit() and endEdit() test the same conditions, so a touch that was begun is also released.
void Lv2Ui::beginEdit(std::int32_t index) {
    if (touch_ != nullptr && index >= 0 && index < kNumMusicalParams && editor::automatable(index)) {
        touch_->touch(touch_->handle, parameterPort(index), true);
    }
}

void Lv2Ui::setParameter(std::int32_t index, float value) {
    if (index < 0 || index >= kNumMusicalParams) {
        return;
    }
    const auto plain = static_cast<float>(editor::plainFromEditor(index, value));
    // Kept at once, so that parameterValue() answers the new value without waiting for the host to
    // report it.
    values_[index] = plain;
    write_(controller_, parameterPort(index), sizeof(float), 0, &plain);
}

void Lv2Ui::endEdit(std::int32_t index) {
    if (touch_ != nullptr && index >= 0 && index < kNumMusicalParams && editor::automatable(index)) {
        touch_->touch(touch_->handle, parameterPort(index), false);
    }
}

std::string Lv2Ui::parameterName(std::int32_t index) const { return editor::nameOf(index); }

float Lv2Ui::parameterDefault(std::int32_t index) const { return editor::defaultOf(index); }

std::string Lv2Ui::parameterText(std::int32_t index, float value) const {
    return editor::textOf(index, value);
}

std::int32_t Lv2Ui::parameterSteps(std::int32_t index) const { return editor::stepsOf(index); }

// values_ holds plain values, so each call converts to the editor's 0 to 1; an index out of range
// gives NaN.
float Lv2Ui::parameterValue(std::int32_t index) const {
    return index >= 0 && index < kNumMusicalParams ? editor::editorFromPlain(index, values_[index])
                                                   : std::numeric_limits<float>::quiet_NaN();
}

}  // namespace vornelio
