// The display messages as a host carries them between the plug-in and its UI: the host writes the UI's
// Open and Close into midi_in at frame = run length (as jalv does) and hands the UI what the plug-in
// wrote on notify; the UI's own reader (lv2display) rebuilds the snapshot from it. What it rebuilds is
// compared with the snapshot of an instrument core played alike, the pace and the bytes with the limits
// the protocol states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "instrument/InstrumentCore.h"
#include "lv2/atom/util.h"
#include "lv2display/DisplayProtocol.h"
#include "lv2display/DisplayReader.h"
#include "lv2display/DisplayWriter.h"
#include "support/CorePlayer.h"
#include "support/Lv2Host.h"
#include "support/Lv2Player.h"
#include "support/Performance.h"

namespace lv2test {
namespace {

using namespace harness;
using vornelio::DisplaySnapshot;
using vornelio::kOverviewColumns;
namespace display = vornelio::lv2display;

constexpr std::uint32_t kPeriod = 1470;  // ceil(44100 / 30)

// A Press object as the UI writes it, which a test may garble.
struct PressObject {
    LV2_Atom_Object object;
    LV2_Atom_Property_Body property;
    std::int32_t message;

    PressObject(const display::Urids& urids, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        object.atom = {sizeof(PressObject) - sizeof(LV2_Atom), urids.atomObject};
        object.body = {0, urids.press};
        property.key = urids.pressMessage;
        property.context = 0;
        property.value = {sizeof(std::int32_t), urids.atomInt};
        message = status << 16 | data1 << 8 | data2;
    }
};

// The host's side of one plug-in instance and one UI: the UI's messages in, the plug-in's display out.
class UiLink {
public:
    explicit UiLink(Instance& instance)
        : instance_(instance), urids_(*World::instance().map().mapFeature()), reader_(urids_) {
        instance_.setNotifyCapacity(display::kNotifyMinimumSize);
    }

    void open() { send(urids_.open); }
    void close() { send(urids_.close); }
    // What the UI writes for a click: a Press object with its MIDI message, here at `frame`.
    void press(const PressObject& object, std::uint32_t frame) {
        instance_.sendAtom(&object.object.atom, frame);
    }

    // Hands the last run's Display objects to the reader; answers how many there were.
    int deliver() {
        const LV2_Atom_Sequence* notify = instance_.notifySequence();
        EXPECT_TRUE(instance_.notifySequenceValid());
        EXPECT_LE(notify->atom.size, display::kMessageBudget) << "a run wrote more than the budget";
        int n = 0;
        LV2_ATOM_SEQUENCE_FOREACH(notify, event) {
            if (reader_.read(&event->body, sizeof(LV2_Atom) + event->body.size)) {
                ++n;
            }
        }
        messages_ += n;
        return n;
    }

    const DisplaySnapshot& snapshot() const { return reader_.snapshot(); }
    int messages() const { return messages_; }
    const display::Urids& urids() const { return urids_; }

private:
    void send(LV2_URID type) {
        LV2_Atom_Object object = {};
        object.atom.type = urids_.atomObject;
        object.atom.size = sizeof(LV2_Atom_Object_Body);
        object.body.otype = type;
        instance_.sendAtom(&object.atom);
    }

    Instance& instance_;
    display::Urids urids_;
    display::DisplayReader reader_;
    int messages_ = 0;
};

// One block through the plug-in, its messages handed on.
int playBlock(UiLink& link, harness::Run& run, const Block& block) {
    run.play(block);
    return link.deliver();
}

TEST(Lv2Display, SilentUntilAUiOpensAndAfterItClosesOrTheInstanceIsDeactivated) {
    Instance lv2(kStereoUri);
    lv2.activate();
    Lv2Player player(lv2);
    UiLink link(lv2);
    harness::Run run(player, 2);
    const Block quiet = {256, {}};
    const Block pressing = {256, {pedal(3, true), press(100, 48)}};
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(playBlock(link, run, i % 2 == 0 ? quiet : pressing), 0) << "no UI is open";
    }
    link.open();
    EXPECT_EQ(playBlock(link, run, quiet), 1) << "an open is answered at the end of its run";
    for (int i = 0; i < 40; ++i) {
        playBlock(link, run, quiet);
    }
    EXPECT_GT(link.messages(), 5);
    link.close();
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(playBlock(link, run, quiet), 0) << "the UI has closed";
    }
    // A host may never deliver a close: deactivation ends the display, and the next activation is silent.
    link.open();
    EXPECT_EQ(playBlock(link, run, quiet), 1);
    lv2.deactivate();
    lv2.activate();
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(playBlock(link, run, quiet), 0) << "deactivated since the open";
    }
    // A new instance starts silent too.
    Instance fresh(kStereoUri);
    fresh.activate();
    Lv2Player freshPlayer(fresh);
    UiLink freshLink(fresh);
    harness::Run freshRun(freshPlayer, 2);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(playBlock(freshLink, freshRun, quiet), 0);
    }
}

// One message per ceil(rate / 30) frames of audio, whatever the runs' length: runs shorter than that
// send every few runs, longer ones once each; never a run over the budget (UiLink::deliver checks it).
TEST(Lv2Display, OneMessagePerThirtiethOfASecondOfAudioCountedInFrames) {
    for (std::uint32_t blockFrames : {1u, 64u, 256u, 1000u, 1470u, 4096u, 8192u}) {
        SCOPED_TRACE(blockFrames);
        Instance lv2(kMonoUri);
        lv2.activate();
        Lv2Player player(lv2);
        UiLink link(lv2);
        harness::Run run(player, 1);
        link.open();
        const std::uint32_t total = blockFrames == 1 ? 44100 / 4 : 2 * 44100;
        // Recording all along, so that the overview's columns keep changing.
        playBlock(link, run, {blockFrames, {pedal(0, true)}});
        for (std::uint32_t played = blockFrames; played < total; played += blockFrames) {
            playBlock(link, run, {blockFrames, {}});
        }
        const std::uint32_t runs = (total + blockFrames - 1) / blockFrames;
        if (blockFrames >= kPeriod) {
            EXPECT_EQ(link.messages(), static_cast<int>(runs));
        } else {
            const double expected = static_cast<double>(runs * blockFrames) / kPeriod;
            EXPECT_LE(link.messages(), std::floor(expected) + 1);
            EXPECT_GE(link.messages(), std::floor(expected));
        }
    }
}

// What the UI rebuilds is the snapshot of the instrument playing the same: its scalars with every
// message, and its whole overview once the messages have caught up.
class Rebuilt : public testing::TestWithParam<int> {};

TEST_P(Rebuilt, TheUiShowsWhatThePluginPlays) {
    const int channels = GetParam();
    Instance lv2(channels == 2 ? kStereoUri : kMonoUri);
    lv2.activate();
    std::unique_ptr<vornelio::InstrumentCore> core = vornelio::InstrumentCore::create();
    ASSERT_NE(core, nullptr);
    core->setChannels(channels);
    core->prepare({44100.0});
    Lv2Player player(lv2);
    CorePlayer reference(*core);
    UiLink link(lv2);
    harness::Run run(player, channels), referenceRun(reference, channels);

    // A second of loop recorded, then reversed, marked, stretched and repeated while it plays.
    std::vector<Cue> cues = {newLoop(10, 1),   pedal(300, true), pedal(30000, false), press(33000, 48),
                             press(36000, 75), press(40000, 55), press(50000, 84),    press(60000, 55)};
    Performance performance = inBlocks(90000, 512, cues);
    link.open();
    core->openDisplay();
    DisplaySnapshot expected;
    int compared = 0;
    for (const Block& block : performance) {
        const int sent = playBlock(link, run, block);
        referenceRun.play(block);
        ASSERT_TRUE(core->readDisplay(expected));
        if (sent == 0) {
            continue;
        }
        ++compared;
        const DisplaySnapshot& shown = link.snapshot();
        ASSERT_EQ(shown.serial, expected.serial);
        EXPECT_EQ(shown.loopLength, expected.loopLength);
        EXPECT_EQ(shown.loopFrames, expected.loopFrames);
        EXPECT_EQ(shown.playPos, expected.playPos);
        EXPECT_EQ(shown.markPos, expected.markPos);
        EXPECT_EQ(shown.channels, expected.channels);
        EXPECT_EQ(shown.reverse, expected.reverse);
        EXPECT_EQ(shown.octaveDown, expected.octaveDown);
        EXPECT_EQ(shown.recording, expected.recording);
        EXPECT_EQ(shown.recordGain, expected.recordGain);
        EXPECT_EQ(shown.sampleRate, expected.sampleRate);
        EXPECT_EQ(shown.loopGeneration, expected.loopGeneration);
        ASSERT_EQ(shown.parameterCount, expected.parameterCount);
        for (std::int32_t i = 0; i < shown.parameterCount; ++i) {
            EXPECT_EQ(shown.values[i], expected.values[i]);
        }
        EXPECT_EQ(shown.action.sequence, expected.action.sequence);
        EXPECT_EQ(shown.action.outcome, expected.action.outcome);
        EXPECT_STREQ(shown.action.text, expected.action.text);
        // The columns it holds as current are the plug-in's.
        for (std::int32_t c = 0; c < kOverviewColumns; ++c) {
            if (shown.columnCurrent[c] && expected.columnCurrent[c]) {
                for (int ch = 0; ch < channels; ++ch) {
                    ASSERT_EQ(shown.overview[ch].min[c], expected.overview[ch].min[c]) << c;
                    ASSERT_EQ(shown.overview[ch].max[c], expected.overview[ch].max[c]) << c;
                }
            }
        }
    }
    EXPECT_GT(compared, 50);
    EXPECT_GT(link.snapshot().action.sequence, 0u);
    // After the last rewrite the loop only plays: within a few messages the UI holds every column.
    for (int i = 0; i < 10; ++i) {
        playBlock(link, run, {1470, {}});
        referenceRun.play(Block{1470, {}});
    }
    ASSERT_TRUE(core->readDisplay(expected));
    const DisplaySnapshot& shown = link.snapshot();
    ASSERT_EQ(expected.currentColumns, kOverviewColumns);
    for (std::int32_t c = 0; c < kOverviewColumns; ++c) {
        ASSERT_TRUE(shown.columnCurrent[c]) << c;
        for (int ch = 0; ch < channels; ++ch) {
            ASSERT_EQ(shown.overview[ch].min[c], expected.overview[ch].min[c]) << c;
            ASSERT_EQ(shown.overview[ch].max[c], expected.overview[ch].max[c]) << c;
        }
    }
    // The loop has sound, so the overview is not a flat line.
    float widest = 0.0f;
    for (std::int32_t c = 0; c < kOverviewColumns; ++c) {
        widest = std::max(widest, shown.overview[0].max[c] - shown.overview[0].min[c]);
    }
    EXPECT_GT(widest, 0.1f);
}

// An open while the UI already shows everything: the whole overview comes again, spread over as many
// messages as the budget needs (stereo: 480 columns of 16 bytes are 7680 bytes, so at least two).
TEST_P(Rebuilt, EveryOpenSendsTheWholeOverviewAgain) {
    const int channels = GetParam();
    Instance lv2(channels == 2 ? kStereoUri : kMonoUri);
    lv2.activate();
    Lv2Player player(lv2);
    harness::Run run(player, channels);
    UiLink first(lv2);
    first.open();
    for (const Block& block : inBlocks(60000, 1470, {newLoop(0, 1), pedal(10, true), pedal(40000, false)})) {
        playBlock(first, run, block);
    }
    // A second UI, which knows nothing yet.
    UiLink second(lv2);
    second.open();
    int needed = 0;
    while (needed < 20) {
        ++needed;
        playBlock(second, run, {1470, {}});
        const DisplaySnapshot& shown = second.snapshot();
        if (std::all_of(std::begin(shown.columnCurrent), std::end(shown.columnCurrent),
                        [](bool b) { return b; })) {
            break;
        }
    }
    const int bytes = kOverviewColumns * channels * 8;
    EXPECT_GE(needed, (bytes + static_cast<int>(display::kMessageBudget) - 1) /
                          static_cast<int>(display::kMessageBudget));
    EXPECT_LE(needed, channels == 2 ? 3 : 2);
}

// A mono instance with a UI open and a second of loop recorded, played alike by each instance of a test.
struct Looper {
    Instance lv2{kMonoUri};
    Lv2Player player{lv2};
    UiLink link{lv2};
    harness::Run run{player, 1};

    Looper() {
        lv2.activate();
        link.open();
        for (const Block& block :
             inBlocks(60000, 512, {newLoop(0, 1), pedal(10, true), pedal(45000, false)})) {
            playBlock(link, run, block);
        }
    }
    // Plays on until the display has told what the block before did.
    void playOn() {
        for (int i = 0; i < 8; ++i) {
            playBlock(link, run, {512, {}});
        }
    }
};

// A click in the UI is a Press: the plug-in plays it as the same MIDI message from the host at the same
// frame, sample for sample, and its display tells it as the editor's where the host's note is the host's.
TEST(Lv2Press, APressPlaysAsItsMidiMessageAtItsFrameAndShowsAsTheEditors) {
    Looper host, ui;
    playBlock(host.link, host.run, {512, {press(200, 48)}});
    ui.link.press(PressObject(ui.link.urids(), 0x90, 48, 100), 200);
    playBlock(ui.link, ui.run, {512, {}});
    host.playOn();
    ui.playOn();
    EXPECT_EQ(difference(host.run.take, ui.run.take), "");
    const DisplaySnapshot& fromHost = host.link.snapshot();
    const DisplaySnapshot& fromUi = ui.link.snapshot();
    EXPECT_TRUE(fromUi.reverse);
    EXPECT_EQ(fromHost.action.source, vornelio::DisplayAction::Source::host);
    EXPECT_EQ(fromUi.action.source, vornelio::DisplayAction::Source::editor);
    EXPECT_EQ(fromUi.action.sequence, fromHost.action.sequence);
    EXPECT_EQ(fromUi.action.message.status, 0x90);
    EXPECT_EQ(fromUi.action.message.data1, 48);
    EXPECT_STREQ(fromUi.action.text, fromHost.action.text);
}

// The UI runs in the host's process, and a Press that it or the host garbled is passed over whole: the
// plug-in plays on as if nothing came and reads nothing beyond the object.
TEST(Lv2Press, AMalformedPressDoesNothing) {
    Looper reference;
    playBlock(reference.link, reference.run, {512, {}});
    reference.playOn();
    const display::Urids& urids = reference.link.urids();
    const PressObject reverse(urids, 0x90, 48, 100);
    struct Case {
        const char* what;
        void (*garble)(PressObject&, const display::Urids&);
    };
    const Case cases[] = {
        {"another key", [](PressObject& p, const display::Urids& u) { p.property.key = u.playPos; }},
        {"no property",
         [](PressObject& p, const display::Urids&) { p.object.atom.size = sizeof(LV2_Atom_Object_Body); }},
        {"a float", [](PressObject& p, const display::Urids& u) { p.property.value.type = u.atomFloat; }},
        {"a short int", [](PressObject& p, const display::Urids&) { p.property.value.size = 2; }},
        {"more than three bytes", [](PressObject& p, const display::Urids&) { p.message |= 0x1000000; }},
        // Objects that end within their property's header, and before its value's body.
        {"a cut object",
         [](PressObject& p, const display::Urids&) {
             p.object.atom.size = sizeof(LV2_Atom_Object_Body) + sizeof(LV2_Atom_Property_Body) - 4;
         }},
        {"a value beyond the object",
         [](PressObject& p, const display::Urids&) {
             p.object.atom.size = sizeof(LV2_Atom_Object_Body) + sizeof(LV2_Atom_Property_Body);
         }},
        {"another type", [](PressObject& p, const display::Urids& u) { p.object.body.otype = u.display; }},
    };
    // After each object comes an event that the plug-in passes over, at a frame whose first bytes read as
    // Reverse's message: a reader that went on beyond the object would find it there.
    constexpr std::uint32_t kTrapFrame = 0x90 << 16 | 48 << 8 | 100;
    const LV2_Atom_Float trap = {{sizeof(float), urids.atomFloat}, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Looper looper;
        PressObject garbled = reverse;
        c.garble(garbled, urids);
        looper.link.press(garbled, 200);
        looper.lv2.sendAtom(&trap.atom, kTrapFrame);
        playBlock(looper.link, looper.run, {512, {}});
        looper.playOn();
        EXPECT_EQ(difference(reference.run.take, looper.run.take), "");
        EXPECT_FALSE(looper.link.snapshot().reverse);
        EXPECT_EQ(looper.link.snapshot().action.sequence, reference.link.snapshot().action.sequence);
    }
    // The same object ungarbled reverses the loop.
    Looper intact;
    intact.link.press(reverse, 200);
    intact.lv2.sendAtom(&trap.atom, kTrapFrame);
    playBlock(intact.link, intact.run, {512, {}});
    intact.playOn();
    EXPECT_TRUE(intact.link.snapshot().reverse);
    EXPECT_NE(difference(reference.run.take, intact.run.take), "");
}

// The UI runs in the host's process, so a message that a host truncated or garbled must not make it read
// beyond what it was handed: the reader takes what fits and passes over the rest.
TEST(Lv2DisplayReader, AMalformedMessageIsReadOnlyAsFarAsItHolds) {
    const display::Urids urids(*World::instance().map().mapFeature());
    display::DisplayWriter writer(urids);
    DisplaySnapshot& s = writer.snapshot();
    s.loopLength = 88200;
    s.playPos = 1234;
    s.channels = 1;
    for (std::int32_t c = 0; c < kOverviewColumns; ++c) {
        s.columnCurrent[c] = true;
        s.overview[0].min[c] = -0.5f;
        s.overview[0].max[c] = 0.25f;
    }
    std::vector<std::uint64_t> buffer(display::kMessageBudget / 8);
    const std::uint32_t written = writer.write(buffer.data(), display::kMessageBudget);
    ASSERT_GT(written, 0u);
    auto* event = reinterpret_cast<LV2_Atom_Event*>(buffer.data());
    const std::uint32_t whole = sizeof(LV2_Atom) + event->body.size;

    display::DisplayReader intact(urids);
    ASSERT_TRUE(intact.read(&event->body, whole));
    EXPECT_EQ(intact.snapshot().playPos, 1234);
    EXPECT_TRUE(intact.snapshot().columnCurrent[0]);

    // Handed fewer bytes than the atom says it has: not read at all.
    display::DisplayReader shortened(urids);
    EXPECT_FALSE(shortened.read(&event->body, whole - 8));
    EXPECT_EQ(shortened.messages(), 0u);

    // The object's last property (the overview) claims more than the object holds: the properties before
    // it are read, the overview is not.
    auto* object = reinterpret_cast<LV2_Atom_Object*>(&event->body);
    LV2_Atom_Property_Body* last = nullptr;
    LV2_ATOM_OBJECT_FOREACH(object, property) { last = property; }
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->key, urids.overview);
    last->value.size += 4096;
    display::DisplayReader garbled(urids);
    EXPECT_TRUE(garbled.read(&event->body, whole));
    EXPECT_EQ(garbled.snapshot().playPos, 1234);
    EXPECT_FALSE(garbled.snapshot().columnCurrent[0]);
    last->value.size -= 4096;

    // A property of the wrong type is passed over.
    LV2_ATOM_OBJECT_FOREACH(object, property) {
        if (property->key == urids.playPos) {
            property->value.type = urids.atomFloat;
        }
    }
    display::DisplayReader mistyped(urids);
    EXPECT_TRUE(mistyped.read(&event->body, whole));
    EXPECT_EQ(mistyped.snapshot().playPos, 0);
    EXPECT_EQ(mistyped.snapshot().loopLength, 88200);
}

INSTANTIATE_TEST_SUITE_P(Lv2, Rebuilt, testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Mono" : "Stereo"; });

}  // namespace
}  // namespace lv2test
