// What a host reads of the CLAP module before it plays anything: the entry, the factory and its two
// descriptors, the records of new instances, their extensions, ports and parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ClapHost.h"
#include "support/LoadedModule.h"

namespace claptest {
namespace {

using namespace clap;

// Reads the module's interface back and compares it with literal expectations and, for the value
// texts, with the VST 2 module. The entry and factory tests work on the raw pointers that the
// shared ClapModule hands out; the port and parameter tests get a ready plug-in and its extensions
// from a ClapInstance. Each of those tests declares its TestHost before the instance, so the host
// is destroyed last. The helper here copies a descriptor's null-terminated feature list into
// strings, so that lists compare by content and not by pointer.
std::vector<std::string> features(const clap_plugin_descriptor_t& d) {
    std::vector<std::string> list;
    for (const char* const* f = d.features; *f != nullptr; ++f) {
        list.emplace_back(*f);
    }
    return list;
}

TEST(ClapEntry, DeclaresItsVersionAndHandsOutOnlyThePluginFactory) {
    const clap_plugin_entry_t* entry = ClapModule::instance().entry();
    // An ASSERT leaves the test at once, so the lines below never dereference a null entry; the
    // loader's error text then says why.
    ASSERT_NE(entry, nullptr) << ClapModule::instance().error();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 2u);
    EXPECT_NE(entry->get_factory("clap.plugin-factory"), nullptr);
    EXPECT_EQ(entry->get_factory("clap.preset-discovery-factory"), nullptr);
    EXPECT_EQ(entry->get_factory(""), nullptr);
    // A null id must get the same answer as an unknown one, so the entry has to test the pointer
    // before it compares strings.
    EXPECT_EQ(entry->get_factory(nullptr), nullptr);
}

TEST(ClapFactory, DescribesAMonoAndAStereoAudioEffect) {
    const clap_plugin_factory_t* factory = ClapModule::instance().factory();
    ASSERT_NE(factory, nullptr) << ClapModule::instance().error();
    ASSERT_EQ(factory->get_plugin_count(factory), 2u);
    struct Expected {
        const char* id;
        const char* name;
        std::vector<std::string> features;
    };
    // The row order is part of the check: row i is compared with descriptor i, so the mono effect
    // must stay at index 0.
    const Expected expected[] = {{kMonoId, "VornelioVSTi", {"audio-effect", "delay", "mono"}},
                                 {kStereoId, "VornelioVSTi Stereo", {"audio-effect", "delay", "stereo"}}};
    for (std::uint32_t i = 0; i < 2; ++i) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->clap_version.major, 1u);
        EXPECT_STREQ(d->id, expected[i].id);
        EXPECT_STREQ(d->name, expected[i].name);
        EXPECT_STREQ(d->vendor, "Vornelio");
        // Comparing whole vectors also fixes the order and the number of features: a fourth one or
        // two swapped ones fail.
        EXPECT_EQ(features(*d), expected[i].features);
        // Hosts print the optional texts without asking whether they exist.
        for (const char* text : {d->url, d->manual_url, d->support_url, d->version, d->description}) {
            EXPECT_NE(text, nullptr);
        }
        EXPECT_STRNE(d->version, "");
    }
    // Two descriptors have the indices 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 2), nullptr);
}

TEST(ClapFactory, CreatesOnlyItsOwnPluginsForACompatibleHost) {
    const clap_plugin_factory_t* factory = ClapModule::instance().factory();
    ASSERT_NE(factory, nullptr) << ClapModule::instance().error();
    TestHost host;
    EXPECT_EQ(factory->create_plugin(factory, host.host(), "org.vornelio.VornelioVSTi.surround"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.host(), nullptr), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, nullptr, kMonoId), nullptr);
    // The copy takes the old version number, so the real host record stays intact for the
    // creations in the loop below.
    clap_host_t old = *host.host();
    // CLAP counts versions below 1.0.0 as incompatible, so 0.9.0 must be refused although the id
    // is valid.
    old.clap_version = {0, 9, 0};
    EXPECT_EQ(factory->create_plugin(factory, &old, kMonoId), nullptr);

    for (std::uint32_t i = 0; i < 2; ++i) {
        const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, i);
        const clap_plugin_t* plugin = factory->create_plugin(factory, host.host(), d->id);
        ASSERT_NE(plugin, nullptr);
        // The plug-in must point at the factory's own descriptor; an equal copy would fail.
        EXPECT_EQ(plugin->desc, d);
        // CLAP forbids asking for extensions before init, so this comes first.
        ASSERT_TRUE(plugin->init(plugin));
        for (const char* id : {"clap.audio-ports", "clap.note-ports", "clap.params", "clap.state"}) {
            EXPECT_NE(plugin->get_extension(plugin, id), nullptr) << id;
        }
        // The id with an extra dot catches a comparison by prefix. The cast gives the null the
        // type of the literals, without which the list would have no common element type.
        for (const char* id : {"clap.latency", "clap.audio-ports.", "", static_cast<const char*>(nullptr)}) {
            EXPECT_EQ(plugin->get_extension(plugin, id), nullptr) << (id != nullptr ? id : "null");
        }
#ifdef _WIN32
        // The Windows editor paces itself and needs nothing of the host.
        EXPECT_NE(plugin->get_extension(plugin, "clap.gui"), nullptr);
#else
        // The X11 editor lives on the host's timer and descriptor watch, which this host does not offer.
        EXPECT_EQ(plugin->get_extension(plugin, "clap.gui"), nullptr);
#endif
        // This plug-in was created directly through the factory, so the test must destroy it
        // itself, while the host still exists.
        plugin->destroy(plugin);
    }
}

// The variant decides the input's channels; the output is stereo in both.
TEST(ClapPorts, OneMainInputOfTheVariantsChannelsAndOneStereoOutput) {
    for (const auto& [id, channels, type] :
         {std::tuple{kMonoId, 1u, "mono"}, std::tuple{kStereoId, 2u, "stereo"}}) {
        TestHost host;
        ClapInstance instance(host, id);
        const clap_plugin_t* p = instance.plugin();
        const clap_plugin_audio_ports_t* ports = instance.audioPorts();
        ASSERT_EQ(ports->count(p, true), 1u);
        ASSERT_EQ(ports->count(p, false), 1u);
        clap_audio_port_info_t info;
        ASSERT_TRUE(ports->get(p, 0, true, &info));
        EXPECT_EQ(info.channel_count, channels) << id;
        EXPECT_STREQ(info.port_type, type);
        EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);
        // The invalid id tells the host that this input has no output to share a buffer with for
        // in-place processing.
        EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
        EXPECT_GT(std::strlen(info.name), 0u);
        // The same record is filled again, so for the mono variant the channel count has to change
        // from 1 to 2.
        ASSERT_TRUE(ports->get(p, 0, false, &info));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_FALSE(ports->get(p, 1, true, &info));
        EXPECT_FALSE(ports->get(p, 1, false, &info));

        const clap_plugin_note_ports_t* notes = instance.notePorts();
        ASSERT_EQ(notes->count(p, true), 1u);
        EXPECT_EQ(notes->count(p, false), 0u);
        clap_note_port_info_t note;
        ASSERT_TRUE(notes->get(p, 0, true, &note));
        // Equality rather than a bit test: a further dialect, such as MPE, would fail too.
        EXPECT_EQ(note.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
        EXPECT_EQ(note.preferred_dialect, CLAP_NOTE_DIALECT_MIDI);
        EXPECT_FALSE(notes->get(p, 0, false, &note));
        EXPECT_FALSE(notes->get(p, 1, true, &note));
    }
}

TEST(ClapParams, ThreeAutomatableParametersWithProgramZerosDefaults) {
    TestHost host;
    ClapInstance instance(host, kMonoId);
    const clap_plugin_t* p = instance.plugin();
    const clap_plugin_params_t* params = instance.params();
    ASSERT_EQ(params->count(p), 3u);
    const char* names[] = {"Feedback", "Loop Mix", "Dry Mix"};
    // Widened to double, 0.95f is about 0.94999999, so the exact comparisons below would fail
    // against a plain 0.95.
    const double defaults[] = {0.95f, 1.0, 0.0};  // the defaults are floats: 0.95 is 0x3F733333
    for (std::uint32_t i = 0; i < 3; ++i) {
        clap_param_info_t info;
        // The fill pattern exposes a field that get_info leaves unwritten: a skipped cookie would
        // not be null, nor a skipped module empty.
        std::memset(&info, 0x55, sizeof(info));
        ASSERT_TRUE(params->get_info(p, i, &info));
        // Ids equal indices, which lets the other parameter tests use 0 to 2 as ids.
        EXPECT_EQ(info.id, i);
        EXPECT_EQ(info.flags, CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_STREQ(info.name, names[i]);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        EXPECT_EQ(info.default_value, defaults[i]);
        EXPECT_EQ(instance.value(info.id), defaults[i]);
    }
    clap_param_info_t info;
    EXPECT_FALSE(params->get_info(p, 3, &info));
    double value = 0.0;
    EXPECT_FALSE(params->get_value(p, 3, &value));
    EXPECT_FALSE(params->get_value(p, 0, nullptr));
}

// The value texts are the VST 2 module's, for the same values.
TEST(ClapParams, ValueTextsAreTheVstModulesAndFitTheHostsBuffer) {
    TestHost host;
    ClapInstance instance(host, kStereoId);
    harness::RecordingHost::reset();
    harness::ModuleInstance vst;
    for (const float v : {0.95f, 0.7f, 0.3f, 1.0f, 0.0f, 0.123456f, 0.5f, 0.999999f}) {
        for (std::uint32_t id = 0; id < 3; ++id) {
            // The VST 2 module shows only its current value, so it must be set first; the CLAP
            // side formats the value it is handed.
            vst.effect()->setParameter(vst.effect(), static_cast<vst::int32>(id), v);
            EXPECT_EQ(instance.text(id, v), vst.text(vst::effGetParamDisplay, static_cast<vst::int32>(id)))
                << v;
        }
    }
    // The digits are cut, not rounded: 0.95f is about 0.94999999, which rounding to six places
    // would turn into 0.950000.
    EXPECT_EQ(instance.text(0, 0.95f), "0.949999");
    EXPECT_EQ(instance.text(0, 0.95f, 4), "0.9");  // cut to the capacity, terminator included
    // One byte holds just the terminator, so the text is empty but the call succeeds; with no byte
    // at all it must refuse.
    EXPECT_EQ(instance.text(1, 1.0, 1), "");
    EXPECT_EQ(instance.text(1, 1.0, 0), "(refused)");
    EXPECT_EQ(instance.text(3, 1.0), "(refused)");
}

TEST(ClapParams, TextsReadBackAsValuesWithinTheRange) {
    TestHost host;
    ClapInstance instance(host, kMonoId);
    const clap_plugin_t* p = instance.plugin();
    const clap_plugin_params_t* params = instance.params();
    struct Case {
        const char* text;
        bool accepted;
        double value;
    };
    // Numbers outside the range are accepted and clamped, 2 to 1.0 and -0.5 to 0.0, and spaces
    // around a number are ignored. Trailing characters, blank texts, nan and inf are refused; the
    // value in those rows is not compared.
    const Case cases[] = {
        {"0.5", true, 0.5},      {" 0.949999 ", true, 0.949999},
        {"1.000000", true, 1.0}, {"2", true, 1.0},
        {"-0.5", true, 0.0},     {"abc", false, 0.0},
        {"0.5x", false, 0.0},    {"", false, 0.0},
        {"   ", false, 0.0},     {"nan", false, 0.0},
        {"inf", false, 0.0},
    };
    for (const Case& c : cases) {
        // No accepted case expects -7, so a call that answers true without writing the value
        // fails.
        double value = -7.0;
        EXPECT_EQ(params->text_to_value(p, 2, c.text, &value), c.accepted) << c.text;
        if (c.accepted) {
            // The exact comparison needs a parse in double precision: 0.949999 passed through a
            // float would differ.
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    double value = 0.0;
    EXPECT_FALSE(params->text_to_value(p, 3, "0.5", &value));
    EXPECT_FALSE(params->text_to_value(p, 0, nullptr, &value));
}

}  // namespace
}  // namespace claptest
