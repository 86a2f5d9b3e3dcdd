// What an LV2 host reads and is told: the plug-ins as lilv finds them in the bundle's Turtle files
// (against the instrument core's own names and program 0), the features they need, and the
// state:StateChanged notifications after a run that changed the loop.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "instrument/InstrumentCore.h"
#include "instrument/ParameterList.h"
#include "lv2/core/lv2.h"
#include "lv2/midi/midi.h"
#include "lv2/presets/presets.h"
#include "lv2/time/time.h"
#include "lv2/units/units.h"
#include "support/Lv2Host.h"
#include "support/Lv2Player.h"
#include "support/Performance.h"

namespace lv2test {
namespace {

using namespace harness;
using Cues = std::vector<Cue>;

using vornelio::InstrumentCore;

// One row of the suite below. Besides being the expected audio input count, `inputs` shifts the
// index of the control ports and picks the test name's suffix, so 1 must stay the mono plug-in and
// 2 the stereo one.
struct Described {
    const char* uri;
    const char* name;
    int inputs;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Described. Without it a failing test would show its parameter as raw bytes instead of the URI.
void PrintTo(const Described& d, std::ostream* os) { *os << d.uri; }

class Description : public testing::TestWithParam<Described> {};

TEST_P(Description, NamesClassAndFeaturesAreAnEffectThatTakesMidi) {
    World& world = World::instance();
    const LilvPlugin* plugin = world.plugin(GetParam().uri);
    ASSERT_NE(plugin, nullptr) << "LV2_PATH does not reach the build's bundle";
    // The name node belongs to the caller and is freed here, whereas the class and its URI, read
    // below, stay lilv's and must not be freed.
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), GetParam().name);
    lilv_node_free(name);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))),
                 LV2_CORE__DelayPlugin);
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    // The exact size matters as much as the membership check after it: a second required feature
    // would shut out hosts that offer only urid:map.
    EXPECT_EQ(lilv_nodes_size(required), 1u);
    EXPECT_TRUE(lilv_nodes_contains(required, world.uri(LV2_URID__map)));
    lilv_nodes_free(required);
    // Rewrites and new loops allocate on the audio thread.
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, world.uri(LV2_CORE__hardRTCapable)));
    LilvNodes* extensions = lilv_plugin_get_extension_data(plugin);
    EXPECT_TRUE(lilv_nodes_contains(extensions, world.uri(LV2_STATE__interface)));
    lilv_nodes_free(extensions);
}

TEST_P(Description, PortsAreTheAudioTheMidiTheNotificationsAndProgramZerosParameters) {
    World& world = World::instance();
    const LilvPlugin* plugin = world.plugin(GetParam().uri);
    ASSERT_NE(plugin, nullptr);
    const int inputs = GetParam().inputs;
    // Ten ports come on top of the audio inputs: two audio outputs, one atom input, one atom
    // output and six controls. That makes 11 ports for mono and 12 for stereo, and the counts by
    // class below have to add up to the same total.
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), static_cast<std::uint32_t>(inputs + 10));
    const LilvNode* audio = world.uri(LV2_CORE__AudioPort);
    const LilvNode* control = world.uri(LV2_CORE__ControlPort);
    const LilvNode* atom = world.uri(LV2_ATOM__AtomPort);
    const LilvNode* input = world.uri(LV2_CORE__InputPort);
    const LilvNode* output = world.uri(LV2_CORE__OutputPort);
    // A port is counted only if it has all the classes listed, and the closing nullptr ends the
    // variadic list. Leaving it out would make lilv read on past the arguments.
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, input, nullptr),
              static_cast<std::uint32_t>(inputs));
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, output, nullptr), 2u);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, atom, input, nullptr), 1u);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, atom, output, nullptr), 1u);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, control, input, nullptr), 6u);

    // Looks a port up by symbol and gives null if the plug-in has none such. The temporary node
    // can be freed at once because the port returned belongs to the plug-in, not to the node.
    auto port = [&](const char* symbol) {
        LilvNode* node = lilv_new_string(world.get(), symbol);
        const LilvPort* p = lilv_plugin_get_port_by_symbol(plugin, node);
        lilv_node_free(node);
        return p;
    };
    const LilvPort* midi = port("midi_in");
    ASSERT_NE(midi, nullptr);
    EXPECT_TRUE(lilv_port_supports_event(plugin, midi, world.uri(LV2_MIDI__MidiEvent)));
    EXPECT_TRUE(lilv_port_supports_event(plugin, midi, world.uri(LV2_TIME__Position)));
    LilvNodes* buffer = lilv_port_get_value(plugin, midi, world.uri(LV2_ATOM__bufferType));
    EXPECT_TRUE(lilv_nodes_contains(buffer, world.uri(LV2_ATOM__Sequence)));
    lilv_nodes_free(buffer);
    ASSERT_NE(port("notify"), nullptr);
    EXPECT_TRUE(lilv_port_is_a(plugin, port("notify"), output));

    // The control ports are the core's parameter list, in its order: program 0's values, then the
    // settings of musical time at their defaults.
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create(vornelio::TimeCount::musical);
    ASSERT_NE(core, nullptr);
    for (const vornelio::ParameterInfo& info : vornelio::musicalParameters()) {
        const std::string symbol(info.symbol);
        const LilvPort* p = port(symbol.c_str());
        ASSERT_NE(p, nullptr) << symbol;
        // A parameter's port is its index after the audio inputs and the four other non-control
        // ports. Parameter 0 is thus port 5 in mono and port 6 in stereo, so a port inserted
        // before the controls in the Turtle files breaks this line.
        EXPECT_EQ(lilv_port_get_index(plugin, p), static_cast<std::uint32_t>(inputs + 4 + info.index));
        LilvNode* name = lilv_port_get_name(plugin, p);
        EXPECT_EQ(lilv_node_as_string(name), std::string(info.name));
        lilv_node_free(name);
        LilvNode *value = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range(plugin, p, &value, &minimum, &maximum);
        // A range value missing from the Turtle files leaves its pointer null, so the test has to
        // stop here before the nodes are read as floats.
        ASSERT_TRUE(value != nullptr && minimum != nullptr && maximum != nullptr) << symbol;
        EXPECT_EQ(lilv_node_as_float(value), core->parameter(info.index)) << symbol;
        EXPECT_EQ(lilv_node_as_float(minimum), info.minimum);
        EXPECT_EQ(lilv_node_as_float(maximum), info.maximum);
        // Whole numbers: an integer or, for a switch, a toggle.
        EXPECT_EQ(lilv_port_has_property(plugin, p, world.uri(LV2_CORE__integer)) ||
                      lilv_port_has_property(plugin, p, world.uri(LV2_CORE__toggled)),
                  info.stepped)
            << symbol;
        lilv_node_free(value);
        lilv_node_free(minimum);
        lilv_node_free(maximum);
        LilvNodes* unit = lilv_port_get_value(plugin, p, world.uri(LV2_UNITS__unit));
        EXPECT_EQ(lilv_nodes_size(unit), 0u) << symbol << " has a unit";
        lilv_nodes_free(unit);
    }
}

// Callback for lilv_state_emit_port_values, which passes the map through `user`. A value that is
// not the size of a float is left out, and the comparison of the whole map then fails for want of
// that symbol. The type URID in the last argument is not looked at.
void setControl(const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t) {
    auto* values = static_cast<std::map<std::string, float>*>(user);
    if (size == sizeof(float)) {
        (*values)[symbol] = *static_cast<const float*>(value);
    }
}

TEST_P(Description, TheOnePresetIsBasicWithProgramZerosValues) {
    World& world = World::instance();
    const LilvPlugin* plugin = world.plugin(GetParam().uri);
    ASSERT_NE(plugin, nullptr);
    LilvNodes* presets = lilv_plugin_get_related(plugin, world.uri(LV2_PRESETS__Preset));
    ASSERT_EQ(lilv_nodes_size(presets), 1u);
    // The preset node is borrowed from the collection, so `presets` may be freed only after the
    // last use of `preset`.
    const LilvNode* preset = lilv_nodes_get_first(presets);
    // Finding the plug-in gives only the link to the preset. Its label and port values have to be
    // loaded into the world before a state can be made from them.
    lilv_world_load_resource(world.get(), preset);
    LilvState* state = lilv_state_new_from_world(world.get(), world.map().mapFeature(), preset);
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(lilv_state_get_label(state), "Basic");
    std::map<std::string, float> values;
    lilv_state_emit_port_values(state, setControl, &values);
    std::unique_ptr<InstrumentCore> core = InstrumentCore::create();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->programName(0), "Basic");
    // The maps must match exactly: a preset that also set one of the other control ports would
    // fail, as would one that left out any of these three.
    const std::map<std::string, float> program0 = {{"feedback", core->parameter(vornelio::kFeedback)},
                                                   {"loop_mix", core->parameter(vornelio::kLoopMix)},
                                                   {"dry_mix", core->parameter(vornelio::kDryMix)}};
    EXPECT_EQ(values, program0);
    lilv_state_free(state);
    lilv_nodes_free(presets);
}

INSTANTIATE_TEST_SUITE_P(Lv2, Description,
                         testing::Values(Described{kMonoUri, "VornelioVSTi", 1},
                                         Described{kStereoUri, "VornelioVSTi Stereo", 2}),
                         [](const auto& info) { return info.param.inputs == 1 ? "Mono" : "Stereo"; });

TEST(Instantiation, WithoutUridMapThereIsNoInstanceAndTheLogSaysWhy) {
    for (const char* uri : {kMonoUri, kStereoUri}) {
        const LilvPlugin* plugin = World::instance().plugin(uri);
        ASSERT_NE(plugin, nullptr);
        LogRecorder log;
        const LV2_Feature logFeature = {LV2_LOG__log, log.feature()};
        // The feature list ends with a null pointer. It offers the log alone, so the refusal can
        // be read from the recorder while urid:map is absent.
        const LV2_Feature* features[] = {&logFeature, nullptr};
        EXPECT_EQ(lilv_plugin_instantiate(plugin, 44100.0, features), nullptr);
        EXPECT_NE(log.text().find("urid:map"), std::string::npos) << log.text();
    }
}

// Which runs tell the host that the session has something new to save: one state:StateChanged after a
// run that changed what a save keeps, none otherwise, and none for the parameters, which the host sets
// itself.
TEST(Notifications, ARunThatChangesTheLoopSaysSoOnce) {
    // `before` is played in a run of its own to set the scene, and `expected` counts the notices
    // of the next run, which plays `events`.
    struct Case {
        const char* what;
        Cues before;
        Cues events;
        int expected;
    };
    const Case cases[] = {
        {"nothing", {}, {}, 0},
        {"pedal down", {}, {pedal(10, true)}, 0},
        {"a recording ends", {pedal(0, true)}, {pedal(10, false)}, 1},
        {"clear", {}, {press(10, 36)}, 1},
        {"reverse", {}, {press(10, 48)}, 1},
        {"octave", {}, {press(10, 55)}, 1},
        {"jump to the mark", {}, {press(10, 72)}, 0},
        {"set the mark", {}, {press(10, 75)}, 1},
        {"fold", {}, {press(10, 82)}, 1},
        {"repeat", {}, {press(10, 84)}, 1},
        {"mirror", {}, {press(10, 87)}, 1},
        {"mix with reverse", {}, {press(10, 91)}, 1},
        {"a key without action", {}, {press(10, 49)}, 0},
        {"a note-off", {}, {midi(10, 0x80, 48, 0)}, 0},
        {"velocity 0", {}, {midi(10, 0x90, 48, 0)}, 0},
        {"a new loop", {}, {newLoop(10, 2)}, 1},
        {"another controller", {}, {midi(10, 0xB0, 7, 100)}, 0},
        {"three edits in one run", {}, {press(1, 48), press(2, 84), newLoop(3, 1)}, 1},
        {"a parameter", {}, {param(0, vornelio::kFeedback, 0.5f)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance lv2(kMonoUri);
        lv2.activate();
        Lv2Player player(lv2);
        // Notices of this preparing run are not checked. The count read after the next play covers
        // that run alone, which is why a further empty run must bring it back to 0.
        play(player, {{256, c.before}}, 1);
        play(player, {{256, c.events}}, 1);
        EXPECT_EQ(lv2.stateChanges(), c.expected);
        play(player, {{256, {}}}, 1);
        EXPECT_EQ(lv2.stateChanges(), 0) << "told again";
    }
}

TEST(Notifications, WithoutRoomTheNoticeWaitsForARunThatHasIt) {
    Instance lv2(kStereoUri);
    lv2.activate();
    Lv2Player player(lv2);
    // This leaves at most 8 bytes after the sequence's body header, while the header of a single
    // event takes 16, so no notice can fit.
    lv2.setNotifyCapacity(sizeof(LV2_Atom_Sequence_Body) + 8);
    play(player, {{256, {press(5, 48)}}}, 2);
    // Even with no room for an event, the plug-in must leave a well-formed, empty sequence for the
    // host to read.
    EXPECT_TRUE(lv2.notifySequenceValid());
    EXPECT_EQ(lv2.stateChanges(), 0);
    lv2.setNotifyCapacity(4096);
    // This run has no events of its own, so the one notice counted after it can only be the one
    // held back from the key press.
    play(player, {{256, {}}}, 2);
    EXPECT_EQ(lv2.stateChanges(), 1);
}

}  // namespace
}  // namespace lv2test
