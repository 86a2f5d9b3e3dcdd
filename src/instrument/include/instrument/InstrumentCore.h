// The instrument, free of any plug-in format: the loop engine, the program bank, the channel set-up and the
// parameter values of each block. Every front-end (the VST 2 module, the CLAP and LV2 plug-ins, the live
// JACK application, the tests) is a thin adapter over this class: it turns its host's records into plain
// buffers, events and strings, and does its format's chores (fitting texts into the host's buffers) itself.
//
// Threads, as each group below says:
// - set-up (setChannels, prepare, release) runs on a control thread, never during a block;
// - the audio thread runs the blocks and the events, one call at a time;
// - parameters and programs may be changed from a control thread while a block plays: a block reads the
//   current values once, at its start (program requests themselves come one at a time);
// - the loop image calls (captureLoop, restoreLoop, collectReleased) run on a control thread and may run
//   while the audio thread plays a block: they meet it only through the lock-free mailboxes below;
// - the display calls (openDisplay, closeDisplay, readDisplay, postEvent) run on an editor's thread (one
//   at a time) while blocks play: they meet the audio thread only through a wait-free snapshot and a
//   wait-free queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "instrument/DisplaySnapshot.h"
#include "instrument/EventSource.h"
#include "instrument/InstrumentEvent.h"
#include "loop/LoopEngine.h"
#include "loop/LoopImage.h"
#include "loop/MusicalTime.h"
#include "loop/Realtime.h"
#include "programs/ProgramBank.h"

namespace vornelio {

class DisplayPublisher;
class PostedEvents;

class InstrumentCore {
public:
    // A complete instrument: the bank with program 0 selected, and the silent 4-second loop. Null if its
    // memory cannot be had. Never throws.
    // `count` chooses, once, how the instance counts time: TimeCount::vst2 is the VST 2 module's count
    // (44100 elements a second, stereo in elements, the pedal above 64, every channel, three parameters);
    // TimeCount::musical is the other front-ends' (frames at the host's rate, bars of its tempo, the pedal
    // from 64, a control channel, free length; see the musical time section below).
    static std::unique_ptr<InstrumentCore> create(TimeCount count = TimeCount::vst2) noexcept;
    ~InstrumentCore();
    InstrumentCore(const InstrumentCore&) = delete;
    InstrumentCore& operator=(const InstrumentCore&) = delete;

    // ---- Set-up (control thread) ----

    // The input channels of the blocks to come: 2 plays the loop in stereo, anything else in mono. Takes
    // effect at the next block: events applied before it still see the channel count of the last block.
    void setChannels(std::int32_t channels) noexcept;
    std::int32_t channels() const noexcept { return channels_.load(std::memory_order_relaxed); }

    struct Setup {
        double sampleRate = 44100.0;  // the host's; the loop counts 44100 elements a second whatever it is
    };
    // The one set-up call, made before blocks may run, on any thread that does not play a block at the
    // same time (a VST 2 switch-on, a CLAP or LV2 activation, the live application before its client
    // starts). Keeps the host's rate (sampleRate()) and makes whatever the audio thread will need: the
    // reserve of two arrays with room for an 8-second stereo loop stretched an octave down (about 11 MB,
    // every page mapped; the loop the instance was made with has that room already and is one of them),
    // from which the rewriting keys and controller 127 take their arrays instead of allocating on the
    // audio thread, and the pages of the loop itself, mapped here. Nothing on the audio side depends on
    // the length of the blocks: the events are pulled from the host's list as the block plays. May be
    // called again; the loop and the programs stay as they are. Called while prepared (a VST 2 host may
    // switch an instance on again while another thread plays it), it touches nothing the audio side uses.
    void prepare(const Setup& setup) noexcept;
    // The rate of the last prepare (44100 before the first).
    double sampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }
    // Blocks do not run any more until the next prepare (a CLAP or LV2 deactivation). The loop stays; a
    // restore still waiting for a block is taken over here, with its values.
    void release() noexcept;
    bool isPrepared() const noexcept { return prepared_.load(std::memory_order_acquire); }

    // ---- Audio (audio thread) ----

    // One block without events. inputs[0], and inputs[1] in stereo, are read; a null array or buffer
    // plays silence. outputs[0] and outputs[1] are written; without both the block is skipped and the loop
    // waits. Allocates nothing and never blocks.
    void process(const float* const* inputs, float* const* outputs,
                 std::int32_t frames) noexcept VORNELIO_NONBLOCKING;

    // One block with its events, each applied at its frame: the block is played in pieces between the
    // events, which are pulled from `events` as the block goes. Events keep their order; one whose frame
    // lies before the previous event's or beyond the block takes effect at the previous event's frame or
    // the block's end. None is dropped, however many there are, not even in a block of no frames or
    // without outputs, which applies its events and plays nothing. After prepare, allocates only where an
    // event makes a loop longer than the reserve holds.
    void process(const float* const* inputs, float* const* outputs, std::int32_t frames,
                 EventSource& events) noexcept VORNELIO_NONBLOCKING;
    // The same with the events of an array.
    void process(const float* const* inputs, float* const* outputs, std::int32_t frames,
                 std::span<const InstrumentEvent> events) noexcept VORNELIO_NONBLOCKING;

    // One event at once, between blocks, whatever its frame (the VST 2 timing: every event takes effect at
    // the block boundary). MIDI channel bits are ignored. handleMidi's message is the host's.
    void handleEvent(const InstrumentEvent& event) noexcept VORNELIO_NONBLOCKING;
    void handleMidi(std::uint8_t status, std::uint8_t data1,
                    std::uint8_t data2) noexcept VORNELIO_NONBLOCKING;

    // Changes whenever the performer changes the loop in a way a session keeps: a recording ends, a key
    // rewrites the loop, reverses it or stores the mark, controller 127 makes a new one, or a restored loop
    // is taken over. Front-ends compare it between blocks to tell their host that there is something to
    // save. Any thread.
    std::uint32_t loopEdits() const noexcept { return loopEdits_.load(std::memory_order_acquire); }

    // ---- Parameters (any thread) ----

    // Indices 0 to 2 are the program's values; in musical time 3 to 5 are the settings (ParameterList.h),
    // which the VST 2 count does not have.
    void setParameter(std::int32_t index, float value) noexcept {
        if (ProgramBank::isValidParameter(index)) {
            bank_->setParameter(index, value);
        } else {
            setSetting(index, value);
        }
    }
    float parameter(std::int32_t index) const noexcept {
        return ProgramBank::isValidParameter(index) ? bank_->getParameter(index) : setting(index);
    }
    ParameterValues parameters() const noexcept { return bank_->currentValues(); }
    // The values the next block will start with: those a restore still waiting brings, else the current
    // ones. For a host that asks for the values right after a restore. The restoring thread only.
    ParameterValues upcomingParameters() const noexcept;
    static std::string_view parameterName(std::int32_t index) noexcept {
        return ProgramBank::parameterName(index);
    }
    static std::string_view parameterLabel(std::int32_t index) noexcept {
        return ProgramBank::parameterLabel(index);
    }
    // The value a fresh program starts with (Basic's), 0 outside 0 to 2.
    static float parameterDefault(std::int32_t index) noexcept;
    // The current value's text (8 characters), or an empty text for an index outside 0 to 2.
    std::string parameterText(std::int32_t index) const;
    // The text any value would show.
    static std::string valueText(float value);

    // ---- Programs (one control thread at a time; may run while a block plays) ----

    std::int32_t currentProgram() const noexcept { return bank_->currentProgram(); }
    // Selects program n (0 to 31) and makes its values the current ones; false for any other number.
    bool selectProgram(std::int32_t n) noexcept { return bank_->setProgram(n); }
    std::string_view programName(std::int32_t n) const noexcept { return bank_->programName(n); }
    // Renames the current program: the first 23 characters, up to a zero byte.
    void renameProgram(std::string_view name) noexcept { bank_->setProgramName(name); }
    // Copies the current program over program `destination`; false outside 0 to 31.
    bool copyProgram(std::int32_t destination) noexcept { return bank_->copyProgram(destination); }
    const ProgramBank& bank() const noexcept { return *bank_; }

    // ---- The loop image (control thread, may run while a block plays) ----

    // One instant of the loop, with the channel count set up for it (setChannels). While no block can run
    // (before prepare, after release) it is copied here. Otherwise this thread prepares the memory, with
    // room to spare for a loop that grows meanwhile, and the audio thread copies the loop into it at its
    // next block boundary, which this thread waits for up to `timeout`. Null when the memory cannot be had
    // or no block came in time. Never reads memory that the audio thread writes or frees meanwhile.
    std::unique_ptr<LoopImage> captureLoop(std::chrono::milliseconds timeout) noexcept;

    // Makes a playable image the loop (false, changing nothing, for one that is not), and, when given, the
    // three values the current parameter values, at the same instant. While no block can run it is taken
    // over here; otherwise it waits in a mailbox that the audio thread empties at its next block (or
    // release() empties, since no block follows it), replacing any restore still waiting there. The
    // replaced loop's memory comes back to this side: collectReleased() releases it (so does the next
    // capture, restore or the destruction).
    bool restoreLoop(std::unique_ptr<LoopImage> image, const ParameterValues* values = nullptr) noexcept;
    // Releases what the audio thread handed back. Control thread.
    void collectReleased() noexcept;
    // Whether the audio thread has handed back memory that collectReleased() should release. Any thread.
    bool hasReleased() const noexcept { return released_.load(std::memory_order_acquire) != nullptr; }

    // The parameter values the most recent block started with. Audio thread (or where no block runs).
    const ParameterValues& blockValues() const noexcept { return blockValues_; }

    // The loop state as it stands, for tests and for front-ends that show it. Read it only where no block
    // or event can run at the same time.
    const LoopState& loop() const noexcept { return engine_.state(); }

    // ---- The display (an editor's thread) ----

    // An editor opens the display while it shows the instrument and closes it when it goes; the calls are
    // counted, so that two views may be open. Only while one is open does the audio thread publish
    // snapshots and keep the waveform overview: without a display a block costs what it did before.
    // After an open the first block rebuilds the overview, over a few blocks for a long loop.
    void openDisplay() noexcept;
    void closeDisplay() noexcept;
    bool displayOpen() const noexcept { return displays_.load(std::memory_order_relaxed) > 0; }
    // The newest snapshot the audio thread published, copied into `snapshot` with the last action's
    // outcome and text filled in; false, leaving `snapshot` as it was, while none has been published
    // since the display opened. Wait-free: one atomic exchange, then a copy from a slot the audio thread
    // leaves alone meanwhile; never touches the loop's memory. One reading thread at a time.
    bool readDisplay(DisplaySnapshot& snapshot) const noexcept;

    // Events an editor sends (a key, the pedal, controller 127, a parameter change): the next block
    // applies them at its start, in the order posted, before the host's own events of that block, through
    // the same path as those. Events posted while no block runs wait for the next one. Wait-free and
    // bounded: false, posting nothing, when kPostedEvents events wait already. One posting thread at a
    // time. The event's frame is ignored.
    static constexpr std::int32_t kPostedEvents = 128;
    bool postEvent(const InstrumentEvent& event) noexcept;

    // ---- Musical time (TimeCount::musical) ----
    //
    // A front-end passes its host's facts and nothing else: the rate through prepare, and the tempo and
    // meter through setHostTime before a block (or as a time event at a frame inside it), each in its
    // format's unit (HostTime::unit). Without any, 120 BPM in 4/4 counts. A VST 3 front-end, for one,
    // reads its process context's tempo and time signature into a HostTime of quarter notes and calls
    // setHostTime before process; everything else is as for CLAP.

    TimeCount timeCount() const noexcept { return timeCount_; }
    // Audio thread, before a block: the host's tempo and meter from now on. Facts that are not sound
    // (HostTime::isSound) are passed over.
    void setHostTime(const HostTime& time) noexcept VORNELIO_NONBLOCKING;
    // The tempo and meter that the next new loop in bars would use (in the unit the host gave them, the
    // meter in whole numbers), and whether they came from the host. Any thread (each fact is read on its
    // own).
    HostTime timeInUse() const noexcept;
    bool timeFromHost() const noexcept { return timeFromHost_.load(std::memory_order_relaxed); }
    // The three settings as they stand. Any thread.
    MusicalSettings settings() const noexcept;
    // The free loop as of the last block: waiting for its take, taking, and whether the last take ended
    // at the longest loop. Any thread.
    LoopEngine::FreeTake freeTake() const noexcept {
        return static_cast<LoopEngine::FreeTake>(freeTake_.load(std::memory_order_relaxed));
    }
    bool takeEndedAtLimit() const noexcept { return takeAtLimit_.load(std::memory_order_relaxed); }
    // The longest loop at the prepared rate, in frames.
    std::int32_t longestLoopFrames() const noexcept { return vornelio::longestLoopFrames(sampleRate()); }

private:
    InstrumentCore() noexcept;

    // Musical time, in MusicalCore.cpp.
    void setSetting(std::int32_t index, float value) noexcept;
    float setting(std::int32_t index) const noexcept;
    // Where prepare runs and no block can: counts the rate, and remakes the reserve for it if it must.
    void prepareMusical(double sampleRate, bool blocksMayRun) noexcept;
    // At a block's start, and after a setting changed inside one: the settings for the engine.
    // The length rules an action meets now, for the display's line (controller 127's loop for `value`).
    ActionRules actionRules(std::int8_t value) const noexcept VORNELIO_NONBLOCKING;
    void startMusicalBlock() noexcept VORNELIO_NONBLOCKING;
    // After a block: what the status shows.
    void publishMusical() noexcept VORNELIO_NONBLOCKING;

    // What a block starts with: the channel count, the mailboxes, the parameter values.
    ParameterValues startBlock() noexcept VORNELIO_NONBLOCKING;
    // Takes over a waiting restore, where the audio side runs or where no block can run. False while one
    // still waits because the loop it would replace has not gone back yet.
    bool takeRestore() noexcept VORNELIO_NONBLOCKING;
    // The mailboxes the control side posts to; a bit of mailboxes_ says that one holds something.
    static constexpr std::uint32_t kReserveWaits = 1;
    static constexpr std::uint32_t kRestoreWaits = 2;
    static constexpr std::uint32_t kCaptureWaits = 4;
    void post(std::uint32_t mailbox) noexcept;
    // Audio side: takes the reserve over once prepare has made it, a waiting restore, a capture request.
    [[gnu::noinline]] void serveMailboxes() noexcept VORNELIO_NONBLOCKING;
    // Audio side: hands a loop array that a rewrite retired to the control side.
    void handOverRetired() noexcept VORNELIO_NONBLOCKING;
    // Control side: releases a retired array that the audio side handed over.
    void releaseRetired() noexcept;
    // `frames` frames of the block from frame `first` on.
    void playSegment(const float* const* inputs, float* const* outputs, std::int32_t first,
                     std::int32_t frames, const ParameterValues& values) noexcept VORNELIO_NONBLOCKING;
    void noteLoopEdit() noexcept;
    // One event of a block, at the frame where the block stands.
    void applyEvent(const InstrumentEvent& event, ParameterValues& values) noexcept VORNELIO_NONBLOCKING;
    // Audio side: the editor's events, at the start of the block.
    void applyPosted(ParameterValues& values) noexcept VORNELIO_NONBLOCKING;
    // A MIDI message, which the display tells as from `source`.
    void actOnMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                   DisplayAction::Source source) noexcept VORNELIO_NONBLOCKING;

    struct CaptureRequest;
    struct Restore;

    LoopEngine engine_;
    std::unique_ptr<ProgramBank> bank_;
    TimeCount timeCount_ = TimeCount::vst2;
    // The settings as any thread sets them (packed: ParameterList's order, a byte each), and what the
    // audio side publishes for the status.
    std::atomic<std::uint32_t> settings_{0};
    std::atomic<double> tempoInUse_{kDefaultHostTime.tempo};
    std::atomic<std::uint32_t> meterInUse_{0};
    std::atomic<bool> timeFromHost_{false};
    std::atomic<std::uint8_t> freeTake_{0};
    std::atomic<bool> takeAtLimit_{false};
    std::atomic<std::int32_t> channels_{1};
    std::atomic<bool> prepared_{false};
    std::atomic<double> sampleRate_{44100.0};
    std::atomic<std::uint32_t> loopEdits_{0};
    ParameterValues blockValues_{};  // audio side
    // The control bits that flush subnormals during a block, asked of the processor once.
    std::uint32_t subnormalFlush_ = 0;

    // Mailboxes between the control side and the audio thread. Each holds at most one item; the audio
    // thread looks at them at the start of every block.
    std::atomic<CaptureRequest*> captureRequest_{nullptr};
    std::atomic<std::int32_t> publishedLength_{0};  // the loop's length as of the last block
    std::atomic<Restore*> pendingRestore_{nullptr};
    std::atomic<Restore*> released_{nullptr};
    // The reserve that prepare made, until the audio side takes it over (once per instance). A prepare
    // while prepared may run while another thread plays the instance, so it touches nothing the audio side
    // uses: it hands the arrays over. Before blocks may run, prepare takes them over itself.
    SampleBuffer pendingReserve_[2];
    bool reserveMade_ = false;  // control side
    std::atomic<std::uint32_t> mailboxes_{0};
    // A loop array that no reserve took back, on its way from the audio side to be released here.
    SampleBuffer retired_;
    std::atomic<bool> retiredFull_{false};

    // The display: the audio side's overview and snapshots (DisplayPublisher.h), made with the core.
    std::unique_ptr<DisplayPublisher> display_;
    std::atomic<std::int32_t> displays_{0};
    std::atomic<std::uint32_t> displaySession_{0};  // changes with every first open
    bool displayActive_ = false;                    // audio side: whether this block publishes
    // The editor's events on their way to the audio thread.
    std::unique_ptr<PostedEvents> posted_;
};

}  // namespace vornelio
