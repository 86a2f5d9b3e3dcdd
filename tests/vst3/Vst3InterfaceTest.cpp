// What a VST 3 host reads from the bundle before it plays a note: the factory and its class, the
// interfaces each object answers, the buses and the arrangements it takes, the parameters with their
// texts both ways, the MIDI mapping, the lifecycle's answers, and the references over many instances.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/Module.h"
#include "support/Vst3Host.h"

namespace vst3test {
namespace {

using namespace vst3;

struct FactoryRef {
    FactoryRef() : factory(Vst3Module::instance().factory()) {}
    ~FactoryRef() { factory->release(); }
    IPluginFactory* factory;
};

// The platform's entry and exit calls may nest, and an exit without an entry fails. The test program's
// own entry, made when it opened the module, is balanced again at the end.
TEST(Vst3Module, EntryAndExitCallsNestAndAnExitNeedsItsEntry) {
    Vst3Module::instance().factory()->release();  // opened and entered once
    hosting::Module module(Vst3Module::instance().path());
    ASSERT_TRUE(module.isOpen()) << module.failureText();
#if defined(_WIN32)
    auto entry = hosting::functionEntry<bool (*)()>(module, "InitDll");
    auto exit = hosting::functionEntry<bool (*)()>(module, "ExitDll");
    auto enter = [entry] { return entry(); };
#else
    auto entry = hosting::functionEntry<bool (*)(void*)>(module, "ModuleEntry");
    auto exit = hosting::functionEntry<bool (*)()>(module, "ModuleExit");
    auto enter = [entry] { return entry(nullptr); };
#endif
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    EXPECT_TRUE(enter());
    EXPECT_TRUE(enter());
    EXPECT_TRUE(exit());
    EXPECT_TRUE(exit());
    EXPECT_TRUE(exit());   // the test program's own entry
    EXPECT_FALSE(exit());  // no entry left
    EXPECT_TRUE(enter());  // the test program's again
    // GetPluginFactory hands out one factory while a reference to it lives, and a new one after.
    IPluginFactory* first = Vst3Module::instance().factory();
    IPluginFactory* second = Vst3Module::instance().factory();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->release(), 0u);
}

TEST(Vst3Factory, DescribesOneAudioModuleClassOfOurs) {
    FactoryRef ref;
    PFactoryInfo info{};
    ASSERT_EQ(ref.factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Vornelio");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(ref.factory->countClasses(), 1);

    PClassInfo one{};
    ASSERT_EQ(ref.factory->getClassInfo(0, &one), kResultOk);
    EXPECT_TRUE(kClassId.matches(one.cid));
    EXPECT_EQ(one.cardinality, kManyInstances);
    EXPECT_STREQ(one.category, "Audio Module Class");
    EXPECT_STREQ(one.name, "VornelioVSTi");
    EXPECT_EQ(ref.factory->getClassInfo(1, &one), kInvalidArgument);

    auto* two = query<IPluginFactory2>(ref.factory);
    ASSERT_NE(two, nullptr);
    PClassInfo2 info2{};
    ASSERT_EQ(two->getClassInfo2(0, &info2), kResultOk);
    EXPECT_TRUE(kClassId.matches(info2.cid));
    EXPECT_STREQ(info2.subCategories, "Fx|Delay");
    EXPECT_STREQ(info2.vendor, "Vornelio");
    EXPECT_STREQ(info2.version, VORNELIO_VERSION);
    EXPECT_EQ(info2.classFlags, 0u);  // one object for processor and controller: not distributable
    EXPECT_EQ(two->getClassInfo2(-1, &info2), kInvalidArgument);
    two->release();

    auto* three = query<IPluginFactory3>(ref.factory);
    ASSERT_NE(three, nullptr);
    PClassInfoW wide{};
    ASSERT_EQ(three->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(utf8(wide.name), "VornelioVSTi");
    EXPECT_EQ(utf8(wide.vendor), "Vornelio");
    EXPECT_EQ(utf8(wide.version), VORNELIO_VERSION);
    EXPECT_STREQ(wide.category, "Audio Module Class");
    TestHost host;
    EXPECT_EQ(three->setHostContext(host.unknown()), kResultOk);
    EXPECT_EQ(host.heldReferences(), 1);
    EXPECT_EQ(three->setHostContext(nullptr), kResultOk);
    EXPECT_EQ(host.heldReferences(), 0);
    three->release();
}

TEST(Vst3Factory, MakesOnlyItsOwnClassAndOnlyWithInterfacesItHas) {
    FactoryRef ref;
    void* obj = reinterpret_cast<void*>(1);
    const Uid other = Uid::of(1, 2, 3, 4);
    EXPECT_EQ(ref.factory->createInstance(other.bytes, IComponent::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(ref.factory->createInstance(kClassId.bytes, IConnectionPoint::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // Asked for FUnknown, it gives the object whose answers the component's are.
    ASSERT_EQ(ref.factory->createInstance(kClassId.bytes, FUnknown::iid.bytes, &obj), kResultOk);
    auto* unknown = static_cast<FUnknown*>(obj);
    auto* component = query<IComponent>(unknown);
    ASSERT_NE(component, nullptr);
    component->release();
    EXPECT_EQ(unknown->release(), 0u);
}

// Each interface the object offers, and its FUnknown as the one identity; the others are refused with a
// null pointer.
TEST(Vst3Interfaces, EachObjectAnswersItsListAndRefusesTheRest) {
    struct Asked {
        const char* name;
        const Uid& iid;
    };
    const Asked offered[] = {{"FUnknown", FUnknown::iid},
                             {"IPluginBase", IPluginBase::iid},
                             {"IComponent", IComponent::iid},
                             {"IAudioProcessor", IAudioProcessor::iid},
                             {"IProcessContextRequirements", IProcessContextRequirements::iid},
                             {"IEditController", IEditController::iid},
                             {"IMidiMapping", IMidiMapping::iid}};
    const Asked refused[] = {{"IConnectionPoint", IConnectionPoint::iid},
                             {"IEditController2", IEditController2::iid},
                             {"IUnitInfo", IUnitInfo::iid},
                             {"IPlugView", IPlugView::iid},
                             {"IAudioPresentationLatency", IAudioPresentationLatency::iid},
                             {"IPluginFactory", IPluginFactory::iid},
                             {"ITimerHandler", ITimerHandler::iid},
                             {"IBStream", IBStream::iid}};
    TestHost host;
    Vst3Instance instance(host);
    FUnknown* identity = query<FUnknown>(instance.controller());
    ASSERT_NE(identity, nullptr);
    for (const Asked& asked : offered) {
        for (FUnknown* from :
             {static_cast<FUnknown*>(instance.component()), static_cast<FUnknown*>(instance.processor()),
              static_cast<FUnknown*>(instance.controller()), static_cast<FUnknown*>(instance.mapping())}) {
            void* obj = nullptr;
            ASSERT_EQ(from->queryInterface(asked.iid.bytes, &obj), kResultOk) << asked.name;
            ASSERT_NE(obj, nullptr) << asked.name;
            FUnknown* self = query<FUnknown>(static_cast<FUnknown*>(obj));
            EXPECT_EQ(self, identity) << asked.name << " leads to another object";
            self->release();
            static_cast<FUnknown*>(obj)->release();
        }
    }
    for (const Asked& asked : refused) {
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(instance.component()->queryInterface(asked.iid.bytes, &obj), kNoInterface) << asked.name;
        EXPECT_EQ(obj, nullptr) << asked.name;
    }
    identity->release();

    FactoryRef ref;
    for (const Uid* iid :
         {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        void* obj = nullptr;
        ASSERT_EQ(ref.factory->queryInterface(iid->bytes, &obj), kResultOk);
        EXPECT_EQ(obj, static_cast<void*>(ref.factory));
        ref.factory->release();
    }
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(ref.factory->queryInterface(IComponent::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST(Vst3Buses, OneInputOneStereoOutputAndOneEventInput) {
    TestHost host;
    Vst3Instance instance(host);
    IComponent* c = instance.component();
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
    BusInfo bus{};
    ASSERT_EQ(c->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 1);  // mono until the host arranges it otherwise
    EXPECT_EQ(bus.busType, kMain);
    ASSERT_EQ(c->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    ASSERT_EQ(c->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 16);
    EXPECT_EQ(utf8(bus.name), "MIDI In");
    // An index that does not exist leaves the record as it was.
    BusInfo untouched{};
    untouched.channelCount = 99;
    EXPECT_EQ(c->getBusInfo(kAudio, kInput, 1, untouched), kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(kEvent, kOutput, 0, untouched), kInvalidArgument);
    EXPECT_EQ(untouched.channelCount, 99);

    EXPECT_EQ(instance.processor()->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(instance.processor()->canProcessSampleSize(kSample64), kResultFalse);
    TUID cid;
    EXPECT_NE(c->getControllerClassId(cid), kResultOk);  // the component is its own controller
    // The editor's view, owned by the host (its tests are in Vst3EditorTest); no other view.
    IPlugView* view = instance.controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(instance.controller()->createView("other"), nullptr);
}

// The input takes one channel (as kMono, or as Ardour's lone left speaker) or two; the output stays
// stereo. An arrangement it cannot take is answered with the nearest it can, and kResultFalse.
TEST(Vst3Buses, ArrangementsOfTheInput) {
    struct Case {
        SpeakerArrangement in, out;
        tresult answer;
        SpeakerArrangement adopted;
        std::int32_t channels;
    };
    const Case cases[] = {
        {kMono, kStereo, kResultTrue, kMono, 1},
        {0x1, kStereo, kResultTrue, 0x1, 1},
        {kStereo, kStereo, kResultTrue, kStereo, 2},
        {0x3F, kStereo, kResultFalse, kStereo, 2},
        {kEmptyArrangement, kStereo, kResultFalse, kMono, 1},
        {kStereo, kMono, kResultFalse, kStereo, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "input 0x" << std::hex << k.in << ", output 0x" << k.out);
        TestHost host;
        Vst3Instance instance(host);
        SpeakerArrangement in = k.in, out = k.out;
        EXPECT_EQ(instance.processor()->setBusArrangements(&in, 1, &out, 1), k.answer);
        SpeakerArrangement now = 0;
        ASSERT_EQ(instance.processor()->getBusArrangement(kInput, 0, now), kResultOk);
        EXPECT_EQ(now, k.adopted);
        ASSERT_EQ(instance.processor()->getBusArrangement(kOutput, 0, now), kResultOk);
        EXPECT_EQ(now, kStereo);
        BusInfo bus{};
        ASSERT_EQ(instance.component()->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, k.channels);
    }
    // Two input buses are not the plug-in's, and an active instance keeps its arrangement.
    TestHost host;
    Vst3Instance instance(host);
    SpeakerArrangement ins[2] = {kStereo, kStereo}, out = kStereo;
    EXPECT_EQ(instance.processor()->setBusArrangements(ins, 2, &out, 1), kResultFalse);
    ASSERT_TRUE(instance.start(1));
    EXPECT_EQ(instance.processor()->setBusArrangements(ins, 1, &out, 1), kResultFalse);
    SpeakerArrangement now = 0;
    instance.processor()->getBusArrangement(kInput, 0, now);
    EXPECT_EQ(now, kMono);
}

TEST(Vst3Parameters, TheCoresSixAndHiddenControllersPerChannel) {
    TestHost host;
    Vst3Instance instance(host);
    IEditController* c = instance.controller();
    ASSERT_EQ(c->getParameterCount(), 6 + 2 * 16);
    struct Expected {
        const char* name;
        int32 stepCount;
        double defaultValue;
        int32 flags;
    };
    const Expected expected[] = {
        {"Feedback", 0, 0.95f, ParameterInfo::kCanAutomate},
        {"Loop Mix", 0, 1.0, ParameterInfo::kCanAutomate},
        {"Dry Mix", 0, 0.0, ParameterInfo::kCanAutomate},
        {"Length in", 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsList},
        {"Control channel", 16, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsList},
        {"Free length", 1, 0.0, ParameterInfo::kIsList},  // not for automation
    };
    std::vector<ParamID> ids;
    for (int32 i = 0; i < c->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(c->getParameterInfo(i, info), kResultOk);
        ids.push_back(info.id);
        EXPECT_LE(info.id, kMaxParamId);
        if (i < 6) {
            const Expected& e = expected[i];
            EXPECT_EQ(info.id, static_cast<ParamID>(i));
            EXPECT_EQ(utf8(info.title), e.name);
            EXPECT_EQ(info.stepCount, e.stepCount) << e.name;
            EXPECT_EQ(info.flags, e.flags) << e.name;
            EXPECT_EQ(info.defaultNormalizedValue, e.defaultValue) << e.name;
            EXPECT_EQ(c->getParamNormalized(info.id), e.defaultValue) << e.name;
        } else {
            EXPECT_EQ(info.flags & ParameterInfo::kCanAutomate, 0) << i;
            EXPECT_NE(info.flags & ParameterInfo::kIsHidden, 0) << i;
        }
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "two parameters share an id";
    ParameterInfo info{};
    EXPECT_NE(c->getParameterInfo(38, info), kResultOk);

    // Controllers 64 and 127 of each channel map onto a parameter of their own, every one of them listed;
    // nothing else maps.
    std::vector<ParamID> mapped;
    for (std::int16_t channel = 0; channel < 16; ++channel) {
        for (const CtrlNumber controller : {CtrlNumber{64}, CtrlNumber{127}}) {
            const ParamID id = instance.mapped(channel, controller);
            EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), id)) << channel << " " << controller;
            EXPECT_GT(id, 5u);
            mapped.push_back(id);
        }
    }
    std::sort(mapped.begin(), mapped.end());
    EXPECT_EQ(std::adjacent_find(mapped.begin(), mapped.end()), mapped.end());
    EXPECT_EQ(mapped.size(), 32u);
    ParamID id = 12345;
    for (const CtrlNumber other : {0, 1, 7, 63, 65, 123, 126, 128, 129, 130, 200}) {
        EXPECT_EQ(instance.mapping()->getMidiControllerAssignment(0, 0, other, id), kResultFalse) << other;
    }
    EXPECT_EQ(instance.mapping()->getMidiControllerAssignment(1, 0, 64, id), kResultFalse);
    EXPECT_EQ(instance.mapping()->getMidiControllerAssignment(0, 16, 64, id), kResultFalse);
    EXPECT_EQ(instance.mapping()->getMidiControllerAssignment(0, -1, 64, id), kResultFalse);
}

// The core's texts of the values and the settings, and getParamValueByString as their inverse: a value's
// text read back gives a value that shows the same text.
TEST(Vst3Parameters, TextsBothWays) {
    TestHost host;
    Vst3Instance instance(host);
    IEditController* c = instance.controller();
    EXPECT_EQ(instance.text(0, 0.95f), "95 %");
    EXPECT_EQ(instance.text(1, 1.0), "100 %");
    EXPECT_EQ(instance.text(2, 0.3f), "30 %");
    EXPECT_EQ(instance.text(2, 0.955), "95.5 %");
    const ParamID pedal = instance.mapped(5, 64);
    EXPECT_EQ(instance.text(pedal, 1.0), "127");
    EXPECT_EQ(instance.text(pedal, 64 / 127.0), "64");
    EXPECT_EQ(instance.text(999, 0.5), "(refused)");

    auto valueOf = [c](ParamID id, const std::string& text, double& value) {
        std::vector<char16> wide = utf16(text);
        return c->getParamValueByString(id, wide.data(), value);
    };
    for (const double v : {0.0, 0.95, 0.7, 0.3, 0.123456, 0.5, 0.999999, 1.0}) {
        for (const ParamID id : {0u, 1u, 2u}) {
            const std::string shown = instance.text(id, v);
            double back = -1.0;
            ASSERT_EQ(valueOf(id, shown, back), kResultOk) << shown;
            EXPECT_EQ(instance.text(id, back), shown) << v;
        }
    }
    // A number with a % sign, or above 1, is a percentage; one from 0 to 1 without it the plain value.
    const std::pair<const char*, double> values[] = {{"95", 0.95}, {"95 %", 0.95}, {"0.95", 0.95},
                                                     {"1", 1.0},   {"1 %", 0.01},  {"250", 1.0}};
    for (const auto& [text, expected] : values) {
        double value = -1.0;
        EXPECT_EQ(valueOf(2, text, value), kResultOk) << text;
        EXPECT_DOUBLE_EQ(value, expected) << text;
    }
    double value = -1.0;
    EXPECT_EQ(valueOf(pedal, " 100 ", value), kResultOk);
    EXPECT_EQ(value, 100 / 127.0);
    value = -1.0;
    for (const char* junk : {"", "   ", "abc", "0.5x", "nan", "inf"}) {
        EXPECT_EQ(valueOf(0, junk, value), kResultFalse) << junk;
    }
    for (const char* junk : {"128", "-1", "1.5"}) {
        EXPECT_EQ(valueOf(pedal, junk, value), kResultFalse) << junk;
    }
    EXPECT_EQ(value, -1.0);
    const char16 accented[] = {u'0', u'.', u'\u00e9', 0};
    EXPECT_EQ(c->getParamValueByString(0, const_cast<char16*>(accented), value), kResultFalse);
}

// The settings' steps as VST 3 maps them: step s of n steps is s / n, and a normalized value v is the
// step min(n, floor(v x (n + 1))); each step's text, read back, is that step.
TEST(Vst3Parameters, TheSettingsStepsAndTheirTexts) {
    TestHost host;
    Vst3Instance instance(host);
    IEditController* c = instance.controller();
    auto valueOf = [c](ParamID id, const std::string& text) {
        std::vector<char16> wide = utf16(text);
        double value = -1.0;
        return c->getParamValueByString(id, wide.data(), value) == kResultOk ? value : -1.0;
    };
    struct Step {
        ParamID id;
        double normalized;
        const char* text;
    };
    const Step steps[] = {
        {3, 0.0, "Seconds"},
        {3, 0.49, "Seconds"},
        {3, 0.5, "Bars"},
        {3, 1.0, "Bars"},
        {4, 0.0, "Omni"},
        {4, 0.07, "Channel 1"},
        {4, 3 / 16.0, "Channel 3"},
        {4, 0.999, "Channel 16"},
        {4, 1.0, "Channel 16"},
        {5, 0.0, "Off"},
        {5, 0.7, "On"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(instance.text(s.id, s.normalized), s.text) << s.id << " at " << s.normalized;
    }
    for (int32 channel = 0; channel <= 16; ++channel) {
        SCOPED_TRACE(channel);
        const double normalized = channel / 16.0;
        EXPECT_EQ(c->normalizedParamToPlain(4, normalized), channel);
        EXPECT_EQ(c->plainParamToNormalized(4, channel), normalized);
        EXPECT_EQ(valueOf(4, instance.text(4, normalized)), normalized);
    }
    EXPECT_EQ(valueOf(3, "bars"), 1.0);
    EXPECT_EQ(valueOf(3, "Seconds"), 0.0);
    EXPECT_EQ(valueOf(4, "omni"), 0.0);
    EXPECT_EQ(valueOf(4, "3"), 3 / 16.0);
    EXPECT_EQ(valueOf(4, "channel 10"), 10 / 16.0);
    EXPECT_EQ(valueOf(5, "On"), 1.0);
    EXPECT_EQ(valueOf(5, "off"), 0.0);
    for (const char* junk : {"17", "Channel 17", "2.5", "minutes"}) {
        EXPECT_EQ(valueOf(4, junk), -1.0) << junk;
    }
    EXPECT_EQ(valueOf(3, "Beats"), -1.0);
    // The values' plain values are the normalized ones.
    EXPECT_EQ(c->normalizedParamToPlain(0, 0.25), 0.25);
    EXPECT_EQ(c->plainParamToNormalized(2, 0.75), 0.75);
}

TEST(Vst3Lifecycle, AnObjectIsInitialisedOnceAndTellsTheHostItNeedsNothingElse) {
    TestHost host;
    Vst3Instance instance(host);
    EXPECT_NE(instance.component()->initialize(host.unknown()), kResultOk);
    IProcessContextRequirements* needs = query<IProcessContextRequirements>(instance.component());
    ASSERT_NE(needs, nullptr);
    EXPECT_EQ(needs->getProcessContextRequirements(), kNeedTempo | kNeedTimeSignature);
    needs->release();
    EXPECT_EQ(instance.processor()->getLatencySamples(), 0u);
    // As Ardour's scanner does: stop what was never started.
    EXPECT_EQ(instance.processor()->setProcessing(0), kResultOk);
    EXPECT_EQ(instance.component()->setActive(0), kResultOk);
    ProcessSetup wide{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(instance.processor()->setupProcessing(wide), kResultOk);
}

// Many instances, each made, started, played, saved and torn down as a host does: each one's last
// release destroys it, and the references it took of the host's objects all come back.
TEST(Vst3Lifecycle, ManyInstancesLeaveNoReferenceBehind) {
    TestHost host;
    FactoryRef ref;
    auto* three = query<IPluginFactory3>(ref.factory);
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(three->setHostContext(host.unknown()), kResultOk);
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Vst3Instance>> live;
        for (int i = 0; i < 40; ++i) {
            live.push_back(std::make_unique<Vst3Instance>(host));
            if (i % 4 == 0) {
                ASSERT_TRUE(live.back()->start(1 + i % 2, 44100.0, kMono, 1024));
                EventList events;
                ParameterChanges changes;
                events.noteOn(3, 84);
                live.back()->play(harness::phraseInput(1 + i % 2, 0, 256), 256, events, changes);
            }
            std::vector<std::uint8_t> bytes;
            EXPECT_EQ(live.back()->save(bytes), kResultOk);
        }
        EXPECT_GT(host.heldReferences(), 40);
        live.clear();
        EXPECT_EQ(host.heldReferences(), 1) << "round " << round;  // the factory's context
    }
    // An instance released straight after creation, without initialize, goes at once.
    void* obj = nullptr;
    ASSERT_EQ(ref.factory->createInstance(kClassId.bytes, IComponent::iid.bytes, &obj), kResultOk);
    EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u);
    EXPECT_EQ(three->setHostContext(nullptr), kResultOk);
    three->release();
    EXPECT_EQ(host.heldReferences(), 0);
}

}  // namespace
}  // namespace vst3test
