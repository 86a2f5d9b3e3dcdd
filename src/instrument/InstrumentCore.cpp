#include "instrument/InstrumentCore.h"

#include <algorithm>
#include <new>
#include <thread>

#include "DisplayPublisher.h"
#include "loop/SubnormalFlush.h"
#include "programs/ValueText.h"

namespace vornelio {

namespace {

void setValue(ParameterValues& values, std::int32_t index, float value) {
    switch (index) {
        case kFeedback: values.feedback = value; break;
        case kLoopMix: values.loopMix = value; break;
        case kDryMix: values.dryMix = value; break;
        default: break;
    }
}

// The most a capture asks room for: the longest loop the instrument makes.
constexpr std::int64_t kMaxCapture = std::int64_t{1} << 24;

// Makes the operating system map every page of a fresh array now, on this thread, rather than page by page
// on the audio thread that fills it. The writes go through a volatile pointer so that the compiler cannot
// drop them as stores of zeros into zeroed memory.
void touchPages(SampleBuffer& buffer) {
    constexpr std::int32_t kFloatsPerPage = 4096 / sizeof(float);
    volatile float* data = buffer.data();
    for (std::int32_t i = 0; i < buffer.size(); i += kFloatsPerPage) {
        data[i] = 0.0f;
    }
}

}  // namespace

// A capture handed to the audio thread: the image to fill and how it went.
struct InstrumentCore::CaptureRequest {
    enum State : int { kPending, kCopied, kWrongLength };
    LoopImage* image = nullptr;
    std::atomic<int> state{kPending};
};

// A restore on its way to the audio thread, and back with what it replaced.
struct InstrumentCore::Restore {
    std::unique_ptr<LoopImage> loop;
    bool hasValues = false;
    ParameterValues values{};
};

InstrumentCore::InstrumentCore() noexcept = default;

InstrumentCore::~InstrumentCore() {
    delete pendingRestore_.exchange(nullptr);
    delete released_.exchange(nullptr);
}

std::unique_ptr<InstrumentCore> InstrumentCore::create(TimeCount count) noexcept {
    std::unique_ptr<InstrumentCore> core(new (std::nothrow) InstrumentCore());
    if (!core) {
        return nullptr;
    }
    core->timeCount_ = count;
    // Every request needs the bank and every block the loop: without either there is no instrument.
    core->bank_ = ProgramBank::create();
    if (!core->bank_) {
        return nullptr;
    }
    // The display's slots and the editor's queue are made here, so that opening a display costs the
    // audio thread no allocation.
    core->display_.reset(new (std::nothrow) DisplayPublisher());
    core->posted_.reset(new (std::nothrow) PostedEvents());
    if (!core->display_ || !core->posted_) {
        return nullptr;
    }
    core->bank_->setProgram(0);
    core->blockValues_ = core->bank_->currentValues();
    if (!core->engine_.initLoop()) {
        return nullptr;
    }
    core->publishedLength_.store(core->engine_.state().loopLength, std::memory_order_relaxed);
    core->subnormalFlush_ = subnormalFlushBits();
    return core;
}

void InstrumentCore::setChannels(std::int32_t channels) noexcept {
    channels_.store(channels == 2 ? 2 : 1, std::memory_order_relaxed);
}

void InstrumentCore::prepare(const Setup& setup) noexcept {
    sampleRate_.store(setup.sampleRate, std::memory_order_relaxed);
    releaseRetired();
    // Before blocks may run (the first switch-on, or after release) the loop is this thread's, as for a
    // capture: its pages are mapped here, so that neither a block nor a rewrite faults them in.
    const bool blocksMayRun = isPrepared();
    if (timeCount_ == TimeCount::musical) {
        prepareMusical(setup.sampleRate, blocksMayRun);
    }
    if (!blocksMayRun) {
        engine_.mapLoop();
    }
    // The rewrites and new loops of the audio side take their arrays from the reserve from now on.
    // Without the memory for it they allocate as they would without a reserve. The loop the instance was
    // made with has the reserve's room and, mapped, joins it where it lies; then one array more will do.
    if (!reserveMade_) {
        const bool loopJoins = !blocksMayRun && engine_.loopJoinsReserve();
        SampleBuffer first = SampleBuffer::reserved(engine_.reserveLength());
        SampleBuffer second = loopJoins ? SampleBuffer{} : SampleBuffer::reserved(engine_.reserveLength());
        if (first && (loopJoins || second)) {
            pendingReserve_[0] = std::move(first);
            pendingReserve_[1] = std::move(second);
            reserveMade_ = true;
            post(kReserveWaits);
        }
    }
    // Where no block can run, the audio side's part is done here.
    if (!blocksMayRun &&
        (mailboxes_.fetch_and(~kReserveWaits, std::memory_order_acquire) & kReserveWaits) != 0) {
        engine_.installReserve(pendingReserve_[0], pendingReserve_[1]);
    }
    if (!blocksMayRun && timeCount_ == TimeCount::musical) {
        startMusicalBlock();  // a free loop, where the settings ask for one, in the reserve just made
        publishMusical();
    }
    prepared_.store(true, std::memory_order_release);
}

void InstrumentCore::release() noexcept {
    prepared_.store(false, std::memory_order_release);
    // No block follows: a restore still waiting is taken over here, and what it replaces released.
    collectReleased();
    takeRestore();
    collectReleased();
}

void InstrumentCore::post(std::uint32_t mailbox) noexcept {
    mailboxes_.fetch_or(mailbox, std::memory_order_release);
}

void InstrumentCore::serveMailboxes() noexcept {
    // Whatever is posted after this exchange sets its bit again and is served at the next call.
    const std::uint32_t posted = mailboxes_.exchange(0, std::memory_order_acquire);
    if ((posted & kReserveWaits) != 0) {
        engine_.installReserve(pendingReserve_[0], pendingReserve_[1]);
    }
    if ((posted & kRestoreWaits) != 0 && !takeRestore()) {
        mailboxes_.fetch_or(kRestoreWaits, std::memory_order_relaxed);  // once the last one has gone back
    }
    if ((posted & kCaptureWaits) != 0) {
        if (CaptureRequest* request = captureRequest_.exchange(nullptr, std::memory_order_acquire)) {
            const bool copied = engine_.copyLoop(*request->image);
            request->state.store(copied ? CaptureRequest::kCopied : CaptureRequest::kWrongLength,
                                 std::memory_order_release);
        }
    }
}

void InstrumentCore::handOverRetired() noexcept {
    if (!retiredFull_.load(std::memory_order_acquire)) {
        retired_ = engine_.takeRetired();
        retiredFull_.store(true, std::memory_order_release);
    }
}

void InstrumentCore::releaseRetired() noexcept {
    if (retiredFull_.load(std::memory_order_acquire)) {
        retired_ = SampleBuffer{};
        retiredFull_.store(false, std::memory_order_release);
    }
}

bool InstrumentCore::takeRestore() noexcept {
    // A restored loop is taken over only once the loop it replaced last time has gone back, so that the
    // hand-back slot never holds two.
    if (released_.load(std::memory_order_acquire) != nullptr) {
        return pendingRestore_.load(std::memory_order_relaxed) == nullptr;
    }
    if (Restore* restore = pendingRestore_.exchange(nullptr, std::memory_order_acquire)) {
        engine_.adoptLoop(*restore->loop);
        if (restore->hasValues) {
            bank_->setParameters(restore->values);
        }
        released_.store(restore, std::memory_order_release);
        noteLoopEdit();
    }
    return true;
}

inline ParameterValues InstrumentCore::startBlock() noexcept {
    engine_.startBlock(channels_.load(std::memory_order_relaxed));
    // One load tells whether the control side has posted anything; serving it is the rare case.
    if (mailboxes_.load(std::memory_order_relaxed) != 0) {
        serveMailboxes();
    }
    if (timeCount_ == TimeCount::musical) {
        startMusicalBlock();
    }
    publishedLength_.store(engine_.state().loopLength, std::memory_order_release);
    // In the rare case that the bank's writers have just gone round its whole ring, this block keeps the
    // last block's values: a block never plays with values that were not current together.
    bank_->readValues(blockValues_);
    ParameterValues values = blockValues_;
    displayActive_ = displays_.load(std::memory_order_acquire) > 0;
    if (displayActive_) {
        display_->beginBlock(engine_.state(), displaySession_.load(std::memory_order_acquire),
                             sampleRate_.load(std::memory_order_relaxed));
    }
    if (!posted_->empty()) {
        applyPosted(values);
    }
    return values;
}

void InstrumentCore::applyPosted(ParameterValues& values) noexcept {
    InstrumentEvent event;
    while (posted_->take(event)) {
        event.fromEditor = true;
        applyEvent(event, values);
    }
}

void InstrumentCore::applyEvent(const InstrumentEvent& event, ParameterValues& values) noexcept {
    if (event.kind == InstrumentEvent::Kind::parameter) {
        if (ProgramBank::isValidParameter(event.index)) {
            bank_->setParameter(event.index, event.value);
            setValue(values, event.index, event.value);
        } else if (timeCount_ == TimeCount::musical) {
            setSetting(event.index, event.value);
            startMusicalBlock();
        }
    } else if (event.kind == InstrumentEvent::Kind::time) {
        setHostTime(event.time);
    } else {
        actOnMidi(event.midi[0], event.midi[1], event.midi[2],
                  event.fromEditor ? DisplayAction::Source::editor : DisplayAction::Source::host);
    }
}

inline void InstrumentCore::playSegment(const float* const* inputs, float* const* outputs, std::int32_t first,
                                        std::int32_t frames, const ParameterValues& values) noexcept {
    // Subnormals are flushed while the audio runs, and the caller's control state comes back after it.
    // Events are applied outside, so that a rewrite adds exactly as it does between blocks.
    const ScopedSubnormalFlush flush(subnormalFlush_);
    const std::int32_t channels = engine_.state().channels;
    const float* in[2] = {nullptr, nullptr};
    if (inputs != nullptr) {
        in[0] = inputs[0] != nullptr ? inputs[0] + first : nullptr;
        in[1] = channels == 2 && inputs[1] != nullptr ? inputs[1] + first : nullptr;
    }
    float* out[2] = {outputs[0] + first, outputs[1] + first};
    const LoopState& loop = engine_.state();
    const bool writes = displayActive_ && (loop.recording || loop.recordGain > 0.0f);
    const std::int32_t from = loop.playPos;
    engine_.processBlock(in, out, channels, frames, {values.feedback, values.loopMix, values.dryMix});
    if (writes) {
        display_->recorded(loop, from, frames);
    }
}

void InstrumentCore::process(const float* const* inputs, float* const* outputs,
                             std::int32_t frames) noexcept {
    const ParameterValues values = startBlock();
    // Without both output buffers there is nowhere to play: the block is skipped and the loop waits.
    const bool playable = outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr && frames > 0;
    if (playable) {
        playSegment(inputs, outputs, 0, frames, values);
    }
    if (displayActive_) {
        display_->endBlock(engine_.state(), values, playable ? frames : 0);
    }
}

void InstrumentCore::process(const float* const* inputs, float* const* outputs, std::int32_t frames,
                             EventSource& events) noexcept {
    ParameterValues values = startBlock();
    const bool playable = outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr && frames > 0;
    const std::uint32_t end = playable ? static_cast<std::uint32_t>(frames) : 0;
    std::uint32_t done = 0;
    InstrumentEvent event;
    while (events.next(event)) {
        const std::uint32_t at = std::clamp(event.frame, done, end);
        if (at > done) {
            playSegment(inputs, outputs, static_cast<std::int32_t>(done),
                        static_cast<std::int32_t>(at - done), values);
            done = at;
        }
        applyEvent(event, values);
    }
    if (end > done) {
        playSegment(inputs, outputs, static_cast<std::int32_t>(done), static_cast<std::int32_t>(end - done),
                    values);
    }
    if (timeCount_ == TimeCount::musical) {
        publishMusical();
    }
    if (displayActive_) {
        display_->endBlock(engine_.state(), values, static_cast<std::int32_t>(end));
    }
}

void InstrumentCore::process(const float* const* inputs, float* const* outputs, std::int32_t frames,
                             std::span<const InstrumentEvent> events) noexcept {
    SpanEventSource source(events);
    process(inputs, outputs, frames, source);
}

void InstrumentCore::handleEvent(const InstrumentEvent& event) noexcept {
    if (event.kind == InstrumentEvent::Kind::parameter) {
        setParameter(event.index, event.value);
    } else if (event.kind == InstrumentEvent::Kind::time) {
        setHostTime(event.time);
    } else {
        actOnMidi(event.midi[0], event.midi[1], event.midi[2],
                  event.fromEditor ? DisplayAction::Source::editor : DisplayAction::Source::host);
    }
}

void InstrumentCore::handleMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept {
    actOnMidi(status, data1, data2, DisplayAction::Source::host);
}

void InstrumentCore::actOnMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                               DisplayAction::Source source) noexcept {
    // The reserve that prepare made is taken over before the first event that could use it, even when no
    // block has run since.
    if ((mailboxes_.load(std::memory_order_relaxed) & kReserveWaits) != 0) {
        serveMailboxes();
    }
    // In musical time only the control channel's messages act.
    if (timeCount_ == TimeCount::musical && !onControlChannel(status, settings().controlChannel)) {
        return;
    }
    const std::int32_t kind = status & 0xF0;
    // The data bytes count as signed, as the VST 2 event record holds them.
    const auto first = static_cast<std::int8_t>(data1);
    const auto second = static_cast<std::int8_t>(data2);
    const bool wasRecording = engine_.state().recording;
    // What an action did, for the display: the loop just before it and just after.
    const bool shown = displayActive_ && DisplayPublisher::isAction(status, data1, data2);
    const LoopSummary before = shown ? DisplayPublisher::summary(engine_.state()) : LoopSummary{};
    const ActionRules rules = shown ? actionRules(second) : ActionRules{};
    engine_.handleMidiMessage(kind, first, second);
    if (shown) {
        display_->noteAction({status, data1, data2}, source, before, engine_.state(), rules);
    }
    if (editsLoop(kind, first, second, wasRecording, engine_.state().recording)) {
        noteLoopEdit();
        if (engine_.hasRetired()) {
            handOverRetired();
        }
    }
}

void InstrumentCore::noteLoopEdit() noexcept { loopEdits_.fetch_add(1, std::memory_order_release); }

void InstrumentCore::openDisplay() noexcept {
    // A first display starts a new session, before the audio thread can see one open: its first block
    // then rebuilds the overview and publishes nothing from the session before.
    if (displays_.load(std::memory_order_relaxed) == 0) {
        displaySession_.fetch_add(1, std::memory_order_release);
    }
    displays_.fetch_add(1, std::memory_order_release);
}

void InstrumentCore::closeDisplay() noexcept {
    if (displays_.load(std::memory_order_relaxed) > 0) {
        displays_.fetch_sub(1, std::memory_order_release);
    }
}

bool InstrumentCore::readDisplay(DisplaySnapshot& snapshot) const noexcept {
    return displayOpen() && display_->read(snapshot, displaySession_.load(std::memory_order_relaxed));
}

static_assert(InstrumentCore::kPostedEvents == PostedEvents::kCapacity);

bool InstrumentCore::postEvent(const InstrumentEvent& event) noexcept { return posted_->post(event); }

std::string InstrumentCore::parameterText(std::int32_t index) const {
    return ProgramBank::isValidParameter(index) ? valueText(parameter(index)) : std::string();
}

std::string InstrumentCore::valueText(float value) { return vornelio::valueText(value); }

float InstrumentCore::parameterDefault(std::int32_t index) noexcept {
    const LoopProgram basic;
    switch (index) {
        case kFeedback: return basic.feedback;
        case kLoopMix: return basic.loopMix;
        case kDryMix: return basic.dryMix;
        default: return 0.0f;
    }
}

std::unique_ptr<LoopImage> InstrumentCore::captureLoop(std::chrono::milliseconds timeout) noexcept {
    collectReleased();
    // A loop that changes length between the moment its length is read and the audio thread's copy needs
    // another array; a few tries cover any performance.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::int32_t length =
            isPrepared() ? publishedLength_.load(std::memory_order_acquire) : engine_.state().loopLength;
        std::unique_ptr<LoopImage> image(new (std::nothrow) LoopImage());
        if (!image) {
            return nullptr;
        }
        // While blocks run, twice the room, so that a loop that grows before the copy still fits.
        const std::int32_t room =
            isPrepared()
                ? static_cast<std::int32_t>(std::min<std::int64_t>(2 * std::int64_t{length}, kMaxCapture))
                : length;
        image->content = SampleBuffer::zeros(room);
        if (!image->content) {
            return nullptr;
        }
        if (!isPrepared()) {
            // No block can run: the loop is this thread's to read.
            if (!engine_.copyLoop(*image)) {
                return nullptr;
            }
            image->channels = channels();
            return image;
        }
        touchPages(image->content);
        CaptureRequest request;
        request.image = image.get();
        CaptureRequest* none = nullptr;
        if (!captureRequest_.compare_exchange_strong(none, &request, std::memory_order_release)) {
            return nullptr;  // another capture is waiting already
        }
        post(kCaptureWaits);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (request.state.load(std::memory_order_acquire) == CaptureRequest::kPending) {
            if (std::chrono::steady_clock::now() >= deadline) {
                CaptureRequest* mine = &request;
                if (captureRequest_.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel)) {
                    return nullptr;  // withdrawn before the audio thread took it: no block came
                }
                // The audio thread has taken it and is copying now; that ends within its block.
                while (request.state.load(std::memory_order_acquire) == CaptureRequest::kPending) {
                    std::this_thread::yield();
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (request.state.load(std::memory_order_acquire) == CaptureRequest::kCopied) {
            image->channels = channels();
            return image;
        }
    }
    return nullptr;
}

bool InstrumentCore::restoreLoop(std::unique_ptr<LoopImage> image, const ParameterValues* values) noexcept {
    if (!image || !image->isPlayable()) {
        return false;
    }
    std::unique_ptr<Restore> restore(new (std::nothrow) Restore());
    if (!restore) {
        return false;
    }
    restore->loop = std::move(image);
    if (values != nullptr) {
        restore->hasValues = true;
        restore->values = *values;
    }
    collectReleased();
    delete pendingRestore_.exchange(restore.release(), std::memory_order_acq_rel);
    post(kRestoreWaits);
    if (!isPrepared()) {
        takeRestore();  // no block can run: taken over here
        collectReleased();
    }
    return true;
}

ParameterValues InstrumentCore::upcomingParameters() const noexcept {
    // A waiting restore is released only on this side (by collectReleased or a newer restore), so it
    // stays readable here even if the audio thread takes it over meanwhile.
    const Restore* restore = pendingRestore_.load(std::memory_order_acquire);
    return restore != nullptr && restore->hasValues ? restore->values : parameters();
}

void InstrumentCore::collectReleased() noexcept {
    delete released_.exchange(nullptr, std::memory_order_acquire);
}

}  // namespace vornelio
