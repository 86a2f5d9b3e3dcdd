// The bundle's user interface as a host runs it, on an X server of the test's own: lilv finds the UI and
// its module, the test host loads that module, embeds the UI in a window of its own and connects it to a
// plug-in instance through ports only, as LV2 hosts do: what the UI writes into midi_in goes into the
// next run at frame = run length (as jalv puts it), control writes set the control ports, and what the
// plug-in writes on notify is handed to the UI's port_event. The window's pixels are read back.
// gtest before Xlib, whose macros (None) its names would meet.
#include <gtest/gtest.h>
// Then the rest.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/Layout.h"
#include "instrument/ParameterList.h"
#include "loop/KeyMap.h"
#include "lv2/atom/util.h"
#include "lv2/options/options.h"
#include "lv2/ui/ui.h"
#include "lv2display/DisplayProtocol.h"
#include "lv2display/DisplayReader.h"
#include "support/CorePlayer.h"
#include "support/Lv2Host.h"
#include "support/Lv2Player.h"
#include "support/Performance.h"
#include "support/XScreen.h"
#include "support/XvfbServer.h"

namespace lv2test {
namespace {

using namespace harness;
namespace display = vornelio::lv2display;
namespace editor = vornelio::editor;

// The UI that lilv lists for a plug-in, with its module loaded.
struct UiModule {
    std::string uri;
    std::string path;
    bool isX11 = false;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;

    explicit UiModule(const char* pluginUri) {
        World& world = World::instance();
        const LilvPlugin* plugin = world.plugin(pluginUri);
        if (plugin == nullptr) {
            return;
        }
        LilvUIs* uis = lilv_plugin_get_uis(plugin);
        LILV_FOREACH(uis, i, uis) {
            const LilvUI* ui = lilv_uis_get(uis, i);
            uri = lilv_node_as_uri(lilv_ui_get_uri(ui));
            isX11 = lilv_ui_is_a(ui, world.uri(LV2_UI__X11UI));
            char* file = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
            path = file;
            lilv_free(file);
        }
        lilv_uis_free(uis);
        library = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) {
            auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(std::uint32_t)>(
                dlsym(library, "lv2ui_descriptor"));
            descriptor = entry != nullptr ? entry(0) : nullptr;
        }
    }
    ~UiModule() {
        if (library != nullptr) {
            dlclose(library);
        }
    }
};

// The host's side of one plug-in instance and its UI.
class UiHost {
public:
    UiHost(const char* pluginUri, Display* x, Window parent, float scale, bool offerTouch = true)
        : module_(pluginUri),
          plugin_(pluginUri),
          player_(plugin_),
          run_(player_, plugin_.channels()),
          x_(x),
          urids_(*World::instance().map().mapFeature()),
          shown_(urids_) {
        World& world = World::instance();
        UridMap& map = world.map();
        plugin_.setNotifyCapacity(display::kNotifyMinimumSize);
        plugin_.activate();
        const LilvPlugin* plugin = world.plugin(pluginUri);
        auto index = [&](const char* symbol) {
            LilvNode* node = lilv_new_string(world.get(), symbol);
            const std::uint32_t i = lilv_port_get_index(plugin, lilv_plugin_get_port_by_symbol(plugin, node));
            lilv_node_free(node);
            return i;
        };
        midiIn_ = index("midi_in");
        notify_ = index("notify");
        const char* controls[] = {"feedback",  "loop_mix",        "dry_mix",
                                  "length_in", "control_channel", "free_length"};
        for (int i = 0; i < vornelio::kNumMusicalParams; ++i) {
            controlPorts_[i] = index(controls[i]);
        }
        if (module_.descriptor == nullptr) {
            return;
        }
        touch_ = {this, [](LV2UI_Feature_Handle self, std::uint32_t port, bool grabbed) {
                      static_cast<UiHost*>(self)->touches.push_back({port, grabbed});
                  }};
        resize_ = {this, [](LV2UI_Feature_Handle self, int width, int height) {
                       static_cast<UiHost*>(self)->requestedSize = {width, height};
                       return 0;
                   }};
        scale_ = scale;
        options_[0] = {LV2_OPTIONS_INSTANCE,     0,      map.map(LV2_UI__scaleFactor), sizeof(float),
                       map.map(LV2_ATOM__Float), &scale_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        const LV2_Feature mapFeature = {LV2_URID__map, map.mapFeature()};
        const LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        const LV2_Feature idleFeature = {LV2_UI__idleInterface, nullptr};
        const LV2_Feature touchFeature = {LV2_UI__touch, &touch_};
        const LV2_Feature resizeFeature = {LV2_UI__resize, &resize_};
        const LV2_Feature optionsFeature = {LV2_OPTIONS__options, options_};
        std::vector<const LV2_Feature*> features = {&mapFeature, &parentFeature, &idleFeature, &resizeFeature,
                                                    &optionsFeature};
        if (offerTouch) {
            features.push_back(&touchFeature);
        }
        features.push_back(nullptr);
        LV2UI_Widget widget = nullptr;
        ui_ = module_.descriptor->instantiate(module_.descriptor, pluginUri, "", &UiHost::write, this,
                                              &widget, features.data());
        window = reinterpret_cast<Window>(widget);
        if (ui_ != nullptr) {
            idle_ = static_cast<const LV2UI_Idle_Interface*>(
                module_.descriptor->extension_data(LV2_UI__idleInterface));
            // Hosts tell a new UI the control ports' values.
            for (int i = 0; i < vornelio::kNumMusicalParams; ++i) {
                tellControl(i, plugin_.control(i));
            }
        }
    }

    ~UiHost() { closeUi(); }

    void closeUi() {
        if (ui_ != nullptr) {
            module_.descriptor->cleanup(ui_);
            ui_ = nullptr;
        }
    }

    bool hasUi() const { return ui_ != nullptr; }
    // A control port's new value as the host hands it to the UI.
    void tellControl(std::int32_t parameter, float value) {
        module_.descriptor->port_event(ui_, controlPorts_[parameter], sizeof(float), 0, &value);
    }
    std::uint32_t controlPort(std::int32_t parameter) const { return controlPorts_[parameter]; }
    const UiModule& module() const { return module_; }
    Instance& plugin() { return plugin_; }

    // One run of the plug-in with what the UI wrote since the last, then its notifications to the UI
    // and the UI's idle callback, as a host's main loop does. Answers the display messages handed over.
    int play(const Block& block) {
        run_.play(block);
        int messages = 0;
        LV2_ATOM_SEQUENCE_FOREACH(plugin_.notifySequence(), event) {
            if (shown_.read(&event->body, sizeof(LV2_Atom) + event->body.size)) {
                ++messages;
            }
            if (ui_ != nullptr) {
                module_.descriptor->port_event(ui_, notify_, sizeof(LV2_Atom) + event->body.size,
                                               urids_.atomEventTransfer, &event->body);
            }
        }
        idle();
        return messages;
    }

    void idle() {
        if (ui_ != nullptr && idle_ != nullptr) {
            EXPECT_EQ(idle_->idle(ui_), 0);
        }
        XSync(x_, False);
    }

    // What the UI wrote into midi_in: the MIDI messages of its Press objects, bare MIDI events (which it
    // should not write: the plug-in could not tell them from the host's), and Open and Close objects.
    struct Written {
        std::vector<std::array<std::uint8_t, 3>> midi;
        int bareMidi = 0;
        int opens = 0, closes = 0;
    } written;
    std::vector<std::pair<std::uint32_t, bool>> touches;
    std::vector<std::pair<std::uint32_t, float>> controlWrites;
    std::pair<int, int> requestedSize = {0, 0};
    Window window = 0;
    // Everything the plug-in played so far, and what its messages said last.
    const Take& take() const { return run_.take; }
    const vornelio::DisplaySnapshot& shown() const { return shown_.snapshot(); }

private:
    static void write(LV2UI_Controller self, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
                      const void* buffer) {
        auto& host = *static_cast<UiHost*>(self);
        if (port == host.midiIn_ && protocol == host.urids_.atomEventTransfer && size >= sizeof(LV2_Atom)) {
            const auto* atom = static_cast<const LV2_Atom*>(buffer);
            ASSERT_EQ(size, sizeof(LV2_Atom) + atom->size);
            host.plugin_.sendAtom(atom);
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
            if (display::PressMessage press; display::readPress(host.urids_, atom, press)) {
                host.written.midi.push_back({press.status, press.data1, press.data2});
            } else if (atom->type == host.urids_.midiEvent) {
                ++host.written.bareMidi;
            } else if (atom->type == host.urids_.atomObject && object->body.otype == host.urids_.open) {
                ++host.written.opens;
            } else if (atom->type == host.urids_.atomObject && object->body.otype == host.urids_.close) {
                ++host.written.closes;
            }
            return;
        }
        for (int i = 0; i < vornelio::kNumMusicalParams; ++i) {
            if (port == host.controlPorts_[i] && protocol == 0 && size == sizeof(float)) {
                const float value = *static_cast<const float*>(buffer);
                host.plugin_.setControl(i, value);
                host.controlWrites.push_back({port, value});
                return;
            }
        }
        ADD_FAILURE() << "the UI wrote " << size << " bytes to port " << port << " with protocol "
                      << protocol;
    }

    UiModule module_;
    Instance plugin_;
    Lv2Player player_;
    harness::Run run_;
    Display* x_;
    display::Urids urids_;
    display::DisplayReader shown_;
    std::uint32_t midiIn_ = 0, notify_ = 0;
    std::uint32_t controlPorts_[vornelio::kNumMusicalParams] = {};
    LV2UI_Touch touch_{};
    LV2UI_Resize resize_{};
    float scale_ = 1.0f;
    LV2_Options_Option options_[2] = {};
    LV2UI_Handle ui_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
};

class Lv2Ui : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new xtest::XvfbServer(1600, 1000); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // The UI opens its own connection to $DISPLAY, as in a host.
        setenv("DISPLAY", server_->display().c_str(), 1);
        screen_ = std::make_unique<xtest::XScreen>(server_->display());
    }

    // The centre of a control of the editor's layout, in the window's pixels at `scale`.
    static std::pair<int, int> centreOf(editor::Action action, double scale) {
        const editor::Layout layout = editor::makeLayout(vornelio::kNumMusicalParams);
        for (const editor::Control& control : layout.controls) {
            if (control.action == action) {
                return {static_cast<int>((control.rect.x + control.rect.w / 2) * scale),
                        static_cast<int>((control.rect.y + control.rect.h / 2) * scale)};
            }
        }
        ADD_FAILURE() << "no such control";
        return {0, 0};
    }

    static inline xtest::XvfbServer* server_ = nullptr;
    std::unique_ptr<xtest::XScreen> screen_;
};

std::string outputFolder() {
    const std::filesystem::path folder = std::filesystem::current_path() / "lv2-ui";
    std::filesystem::create_directories(folder);
    return folder.string();
}

TEST_F(Lv2Ui, LilvListsTheX11UiOfBothPluginsInAModuleOfItsOwn) {
    for (const char* uri : {kMonoUri, kStereoUri}) {
        const UiModule ui(uri);
        EXPECT_EQ(ui.uri, display::kUiUri);
        EXPECT_TRUE(ui.isX11);
        EXPECT_EQ(std::filesystem::path(ui.path).filename(), "VornelioVSTi_ui.so");
        ASSERT_NE(ui.descriptor, nullptr) << dlerror();
        EXPECT_STREQ(ui.descriptor->URI, display::kUiUri);
    }
}

TEST_F(Lv2Ui, WithoutTheRequiredFeaturesThereIsNoUi) {
    const UiModule ui(kMonoUri);
    ASSERT_NE(ui.descriptor, nullptr);
    UridMap map;
    const LV2_Feature mapFeature = {LV2_URID__map, map.mapFeature()};
    const Window parent = screen_->createFrame(720, 360);
    const LV2_Feature parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
    // A UI that is not made says nothing to the plug-in, not even that it closes.
    int writes = 0;
    auto write = [](LV2UI_Controller writes, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {
        ++*static_cast<int*>(writes);
    };
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* noParent[] = {&mapFeature, nullptr};
    const LV2_Feature* noMap[] = {&parentFeature, nullptr};
    const LV2_Feature* both[] = {&mapFeature, &parentFeature, nullptr};
    EXPECT_EQ(ui.descriptor->instantiate(ui.descriptor, kMonoUri, "", write, &writes, &widget, noParent),
              nullptr);
    EXPECT_EQ(ui.descriptor->instantiate(ui.descriptor, kMonoUri, "", write, &writes, &widget, noMap),
              nullptr);
    EXPECT_EQ(
        ui.descriptor->instantiate(ui.descriptor, "urn:another:plugin", "", write, &writes, &widget, both),
        nullptr);
    LV2UI_Handle handle =
        ui.descriptor->instantiate(ui.descriptor, kMonoUri, "", write, &writes, &widget, both);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(writes, 1) << "the open";
    ui.descriptor->cleanup(handle);
    EXPECT_EQ(writes, 2) << "the open and the close";
}

// The UI opens the display, shows the loop as the plug-in plays it (the play head moves across the
// window), and closes it again; at scale 2 the window is twice the logical size.
TEST_F(Lv2Ui, TheWindowShowsTheLoopAsThePluginPlaysIt) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const int width = static_cast<int>(editor::kLogicalWidth * scale);
        const int height = static_cast<int>(editor::kLogicalHeight * scale);
        const Window frame = screen_->createFrame(width, height);
        UiHost host(kStereoUri, screen_->display(), frame, scale);
        ASSERT_TRUE(host.hasUi());
        EXPECT_EQ(host.requestedSize, std::make_pair(width, height));
        EXPECT_EQ(host.written.opens, 1);
        // A phrase recorded into a 1-second loop, then played.
        host.play({512, {newLoop(0, 1), pedal(10, true)}});
        for (int i = 0; i < 60; ++i) {
            host.play({735, {}});
        }
        host.play({512, {pedal(0, false)}});
        for (int i = 0; i < 30; ++i) {
            host.play({735, {}});
        }
        const xtest::Capture before = screen_->capture(host.window);
        ASSERT_EQ(before.width, width);
        ASSERT_EQ(before.height, height);
        for (int i = 0; i < 20; ++i) {
            host.play({735, {}});
        }
        const xtest::Capture after = screen_->capture(host.window);
        const std::string name =
            outputFolder() + "/lv2-ui-scale" + std::to_string(static_cast<int>(scale)) + ".png";
        EXPECT_TRUE(after.writePng(name));
        // The waveform area changes (the play head moved); the rest of the window may change too.
        EXPECT_GT(after.differences(before, 0, 0, width, height), 20 * static_cast<int>(scale)) << name;
        host.closeUi();
        EXPECT_EQ(host.written.closes, 1);
        int messages = 0;
        for (int i = 0; i < 30; ++i) {
            messages += host.play({735, {}});
        }
        EXPECT_EQ(messages, 0) << "the UI has closed";
    }
}

// Deactivation closes the plug-in's display (a host may never tell it that a UI closed); a UI that stays
// open hears nothing then, and after a second says again that it is open, so the display comes back.
TEST_F(Lv2Ui, AUiThatHearsNothingForASecondSaysAgainThatItIsOpen) {
    const Window frame = screen_->createFrame(editor::kLogicalWidth, editor::kLogicalHeight);
    UiHost host(kMonoUri, screen_->display(), frame, 1.0f);
    ASSERT_TRUE(host.hasUi());
    EXPECT_GT(host.play({2048, {}}), 0);
    host.plugin().deactivate();
    host.plugin().activate();
    int messages = 0;
    for (int i = 0; i < 5; ++i) {
        messages += host.play({2048, {}});
    }
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(host.written.opens, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    host.idle();
    EXPECT_EQ(host.written.opens, 2);
    EXPECT_GT(host.play({2048, {}}), 0);
}

// A click on "Reverse" is a Press of the note-on of key 48 into midi_in, which the plug-in plays at the
// run's last frame: the same as the host's own note there. The display tells it as the editor's.
TEST_F(Lv2Ui, AClickOnAKeyActsAsTheKey) {
    const Window frame = screen_->createFrame(editor::kLogicalWidth, editor::kLogicalHeight);
    UiHost host(kMonoUri, screen_->display(), frame, 1.0f);
    ASSERT_TRUE(host.hasUi());
    std::unique_ptr<vornelio::InstrumentCore> core = vornelio::InstrumentCore::create();
    ASSERT_NE(core, nullptr);
    core->prepare({44100.0});
    CorePlayer reference(*core);
    harness::Run referenceRun(reference, 1);
    Performance performance = {{512, {newLoop(0, 1), pedal(10, true)}}};
    for (int i = 0; i < 40; ++i) {
        performance.push_back({512, {}});
    }
    performance.push_back({512, {pedal(0, false)}});
    for (const Block& block : performance) {
        host.play(block);
        referenceRun.play(block);
    }
    const std::int32_t reverseKey = 1;  // kLoopKeys[1] is Reverse, C3
    ASSERT_EQ(vornelio::kLoopKeys[reverseKey].note, 48);
    const auto [x, y] = centreOf({editor::ActionKind::loopKey, reverseKey}, 1.0);
    screen_->click(host.window, x, y);
    for (int i = 0; i < 50 && host.written.midi.empty(); ++i) {
        host.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(host.written.midi.empty()) << "the click wrote no Press";
    EXPECT_EQ(host.written.bareMidi, 0);
    EXPECT_EQ(host.written.midi.front()[0] & 0xF0, 0x90);
    EXPECT_EQ(host.written.midi.front()[1], 48);
    EXPECT_GT(host.written.midi.front()[2], 0);
    // The next run takes the note (at frame = 512, as jalv puts it): the key acts at frame 511.
    host.play({512, {}});
    referenceRun.play(Block{512, {press(511, 48)}});
    for (int i = 0; i < 10; ++i) {
        host.play({512, {}});
        referenceRun.play(Block{512, {}});
    }
    EXPECT_EQ(difference(host.take(), referenceRun.take), "");
    EXPECT_EQ(host.shown().action.message.data1, 48);
    EXPECT_EQ(host.shown().action.source, vornelio::DisplayAction::Source::editor);
}

// Every button of the editor plays from the UI: each key is its note-on, each new-loop button
// controller 127 with its seconds, the record button the pedal down and, once the plug-in says it
// records, up again. The plug-in takes each as the same message from the host.
TEST_F(Lv2Ui, EveryButtonPlaysItsMessage) {
    const Window frame = screen_->createFrame(editor::kLogicalWidth, editor::kLogicalHeight);
    UiHost host(kMonoUri, screen_->display(), frame, 1.0f);
    ASSERT_TRUE(host.hasUi());
    host.play({512, {}});
    auto clickAndPlay = [&](editor::Action action) {
        const std::size_t before = host.written.midi.size();
        const auto [x, y] = centreOf(action, 1.0);
        screen_->click(host.window, x, y);
        for (int i = 0; i < 50 && host.written.midi.size() == before; ++i) {
            host.idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A run takes the message and a few more bring the display that tells what it did.
        for (int i = 0; i < 4; ++i) {
            host.play({512, {}});
        }
        EXPECT_EQ(host.written.midi.size(), before + 1);
        return host.written.midi.empty() ? std::array<std::uint8_t, 3>{} : host.written.midi.back();
    };
    for (std::int32_t seconds = 1; seconds <= 8; ++seconds) {
        SCOPED_TRACE(seconds);
        const std::array<std::uint8_t, 3> expected = {0xB0, 127, static_cast<std::uint8_t>(seconds)};
        EXPECT_EQ(clickAndPlay({editor::ActionKind::newLoop, seconds}), expected);
        EXPECT_EQ(host.shown().loopLength, seconds * 44100);
    }
    for (std::int32_t key = 0; key < static_cast<std::int32_t>(std::size(vornelio::kLoopKeys)); ++key) {
        SCOPED_TRACE(vornelio::kLoopKeys[key].name);
        const std::uint32_t sequence = host.shown().action.sequence;
        const std::array<std::uint8_t, 3> message = clickAndPlay({editor::ActionKind::loopKey, key});
        EXPECT_EQ(message[0], 0x90);
        EXPECT_EQ(message[1], vornelio::kLoopKeys[key].note);
        EXPECT_GT(message[2], 0);
        // The plug-in took it as the key: the display's last action is that note.
        EXPECT_GT(host.shown().action.sequence, sequence);
        EXPECT_EQ(host.shown().action.message.data1, vornelio::kLoopKeys[key].note);
    }
    const std::array<std::uint8_t, 3> down = {0xB0, 64, 127}, up = {0xB0, 64, 0};
    EXPECT_EQ(clickAndPlay({editor::ActionKind::recordLatch, 0}), down);
    EXPECT_TRUE(host.shown().recording);
    // At once: a fast second press on a button is a press of its own.
    EXPECT_EQ(clickAndPlay({editor::ActionKind::recordLatch, 0}), up);
    EXPECT_FALSE(host.shown().recording);
}

// A drag on Feedback writes its control port between a touch and its release, as hosts record
// automation; without ui:touch the values go alone.
TEST_F(Lv2Ui, ADragOnAParameterWritesItsPortBetweenTouches) {
    for (const bool offerTouch : {true, false}) {
        SCOPED_TRACE(offerTouch);
        const Window frame = screen_->createFrame(editor::kLogicalWidth, editor::kLogicalHeight);
        UiHost host(kStereoUri, screen_->display(), frame, 1.0f, offerTouch);
        ASSERT_TRUE(host.hasUi());
        host.play({512, {}});
        const float before = host.plugin().control(vornelio::kFeedback);
        const auto [x, y] = centreOf({editor::ActionKind::parameter, vornelio::kFeedback}, 1.0);
        screen_->moveTo(host.window, x, y);
        screen_->press();
        host.idle();
        for (int step = 1; step <= 4; ++step) {
            screen_->moveTo(host.window, x, y + 10 * step);  // downwards: a smaller value
            host.idle();
        }
        screen_->release();
        host.idle();
        ASSERT_GE(host.controlWrites.size(), 2u);
        EXPECT_LT(host.plugin().control(vornelio::kFeedback), before);
        EXPECT_EQ(host.controlWrites.back().second, host.plugin().control(vornelio::kFeedback));
        if (offerTouch) {
            const std::uint32_t port = host.controlWrites.front().first;
            const std::vector<std::pair<std::uint32_t, bool>> touches = {{port, true}, {port, false}};
            EXPECT_EQ(host.touches, touches);
        } else {
            EXPECT_TRUE(host.touches.empty());
        }
        // The next run plays with the value the drag left.
        host.play({512, {}});
    }
}

// The settings write their ports' plain values: a click takes Control channel from Omni to Channel 1,
// value 1, between touches; Free length, which is not for automation, goes On without a touch. A value
// the host hands over shows.
TEST_F(Lv2Ui, AClickOnASettingWritesItsPlainValueAndAHostValueShows) {
    const Window frame = screen_->createFrame(editor::kLogicalWidth, editor::kLogicalHeight);
    UiHost host(kStereoUri, screen_->display(), frame, 1.0f, true);
    ASSERT_TRUE(host.hasUi());
    host.play({512, {}});
    const auto click = [&](std::int32_t parameter) {
        const auto [x, y] = centreOf({editor::ActionKind::parameter, parameter}, 1.0);
        host.controlWrites.clear();
        host.touches.clear();
        screen_->moveTo(host.window, x, y);
        screen_->press();
        host.idle();
        screen_->release();
        host.idle();
    };
    click(vornelio::kControlChannel);
    const std::uint32_t channelPort = host.controlPort(vornelio::kControlChannel);
    EXPECT_EQ(host.controlWrites, (std::vector<std::pair<std::uint32_t, float>>{{channelPort, 1.0f}}));
    EXPECT_EQ(host.touches,
              (std::vector<std::pair<std::uint32_t, bool>>{{channelPort, true}, {channelPort, false}}));
    click(vornelio::kFreeLength);
    EXPECT_EQ(
        host.controlWrites,
        (std::vector<std::pair<std::uint32_t, float>>{{host.controlPort(vornelio::kFreeLength), 1.0f}}));
    EXPECT_TRUE(host.touches.empty());
    host.play({512, {}});

    const auto [x, y] = centreOf({editor::ActionKind::parameter, vornelio::kLengthIn}, 1.0);
    const xtest::Capture before = screen_->capture(host.window);
    host.tellControl(vornelio::kLengthIn, 1.0f);
    host.play({512, {}});
    const xtest::Capture after = screen_->capture(host.window);
    EXPECT_GT(after.differences(before, x - 30, y - 10, 60, 20), 20) << "Bars shows";
    EXPECT_TRUE(after.writePng(outputFolder() + "/settings.png"));
}

}  // namespace
}  // namespace lv2test
