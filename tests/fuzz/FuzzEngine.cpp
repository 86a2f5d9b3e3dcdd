// The loop engine alone, from small loops of any content, length, positions and switches that the bytes
// choose, so that the odd lengths, one-element loops and loops stretched or folded many times that a
// session would take long to reach come up at once. A plain twin, written step by step as the engine is
// specified, follows every block and every MIDI message. Each step is compared with it at the cost of
// what the step did: its outputs, positions, switches and gain always, and the loop content where the
// step may have changed it (the elements a block passed, the whole loop after a rewrite), and all of it
// once more at the end. After every step the loop's invariants must hold.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "LoopInvariants.h"
#include "LoopShape.h"
#include "loop/LoopEngine.h"
#include "loop/SubnormalFlush.h"
#include "support/LoopEngineTestAccess.h"

namespace {

using fuzz::check;
using vornelio::LoopEngine;
using vornelio::LoopEngineTestAccess;
using vornelio::LoopParams;
using vornelio::LoopState;

constexpr int kMaxSteps = 200;
constexpr int kMaxMessages = 64;
// The work of one input, in loop elements, so that every input takes a fifth of a millisecond or so: the
// elements its blocks play (a block that would pass the limit plays no frame), and the elements its
// rewrites and new loops write (a message that would pass the limit is left out). New loops of 1 second
// in mono fit; the host sessions reach the longer ones.
constexpr std::int64_t kMaxPlayed = 1 << 16;
constexpr std::int64_t kMaxWritten = 1 << 16;

// An array of samples that keeps its memory when it shrinks and gives no element a value when it grows:
// every user writes all the elements it takes, and the loops reach a few megabytes.
class Samples {
public:
    std::int32_t size() const { return size_; }
    float* data() { return array_.get(); }
    const float* data() const { return array_.get(); }
    float& operator[](std::int32_t i) { return array_[static_cast<std::size_t>(i)]; }
    float operator[](std::int32_t i) const { return array_[static_cast<std::size_t>(i)]; }
    // Makes room for `n` elements, of no particular values.
    void resize(std::int32_t n) {
        if (n > room_) {
            array_ = std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(n));
            room_ = n;
        }
        size_ = n;
    }

private:
    std::unique_ptr<float[]> array_;
    std::int32_t size_ = 0;
    std::int32_t room_ = 0;
};

// The engine written plainly, as it is specified, with the choices the engine makes where the rules
// leave them open: a message that would leave no element, a length past a limit or a negative value for
// controller 127 changes nothing; a position that halving puts on the new length goes to its last
// element, and so does a mark that a fold leaves in the dropped half; in stereo a trailing single
// element is stretched or kept like a frame of one channel.
struct Twin {
    Samples loop;
    Samples fresh;  // the array a rewrite fills before it becomes the loop
    float recordGain = 0.0f;
    std::int32_t playPos = 0;
    std::int32_t markPos = 0;
    std::int32_t channels = 1;
    bool recording = false;
    bool reverse = false;
    bool octaveDown = false;
    // A new loop that nothing has written since: zeros, as the allocator gave them to the engine.
    bool blank = false;

    std::int32_t length() const { return loop.size(); }
    fuzz::LoopShape shape() const { return {length(), channels, octaveDown}; }

    void handleMidi(std::int32_t status, std::int8_t data1, std::int8_t data2) {
        if (status == 0xB0 && data1 == 64) {
            recording = data2 > 64;
        } else if (status == 0xB0 && data1 == 127 && data2 >= 0) {
            zeros(loop, shape().written(status, data1, data2));
            playPos = markPos = 0;
            reverse = octaveDown = false;
            blank = true;
        } else if (status == 0x90 && data2 > 0) {
            switch (data1) {
                case 36:
                    zeros(loop, length());
                    reverse = octaveDown = false;
                    blank = false;
                    break;
                case 48: reverse = !reverse; break;
                case 55: octaveDown ? compress() : stretch(); break;
                case 72: playPos = markPos; break;
                case 75: markPos = playPos; break;
                case 82: fold(); break;
                case 84: append(false); break;
                case 87: append(true); break;
                case 91: mixReverse(); break;
                default: break;
            }
        }
    }

    // Frame k of the old loop becomes frames 2k and 2k + 1; an element without a partner is one frame.
    void stretch() {
        const std::int32_t n = length();
        if (n > fuzz::LoopShape::kMaxStretch / 2) {
            return;
        }
        fresh.resize(2 * n);
        std::int32_t out = 0;
        for (std::int32_t i = 0; i < n; i += channels) {
            const std::int32_t size = std::min(channels, n - i);
            for (int copy = 0; copy < 2; ++copy) {
                for (std::int32_t c = 0; c < size; ++c) {
                    fresh[out++] = loop[i + c];
                }
            }
        }
        become(2 * n);
        playPos *= 2;
        markPos *= 2;
        octaveDown = true;
    }

    // Frame k of the new loop is frame 2k of the old one: in stereo, element i comes from 2i, or from
    // 2i - 1 for the second element of a frame.
    void compress() {
        const std::int32_t half = length() / 2;
        if (half == 0) {
            return;
        }
        fresh.resize(half);
        for (std::int32_t i = 0; i < half; ++i) {
            fresh[i] = loop[channels == 2 ? 2 * i - i % 2 : 2 * i];
        }
        become(half);
        playPos = halved(playPos, half);
        markPos = halved(markPos, half);
        octaveDown = false;
    }

    void fold() {
        const std::int32_t half = length() / 2;
        if (half == 0) {
            return;
        }
        fresh.resize(half);
        for (std::int32_t i = 0; i < half; ++i) {
            fresh[i] = loop[half + i] + loop[i];
        }
        become(half);
        playPos = playPos >= half ? halved(playPos, half) : playPos;
        markPos = markPos >= half ? halved(markPos, half) : markPos;
    }

    // Repeat, or mirror: the loop followed by itself, or by its element-wise reverse.
    void append(bool reversed) {
        if (2 * length() > shape().maxLength()) {
            return;
        }
        const std::int32_t n = length();
        fresh.resize(2 * n);
        for (std::int32_t i = 0; i < n; ++i) {
            fresh[i] = loop[i];
            fresh[reversed ? 2 * n - 1 - i : n + i] = loop[i];
        }
        become(2 * n);
    }

    void mixReverse() {
        const std::int32_t n = length();
        fresh.resize(n);
        for (std::int32_t i = 0; i < n; ++i) {
            fresh[i] = loop[n - 1 - i] + loop[i];
        }
        become(n);
    }

    void become(std::int32_t n) {
        check(fresh.size() == n, "the twin's rewrite", n);
        std::swap(loop, fresh);
        blank = false;
    }

    // One call of memset rather than a loop: the twin's own code is built with the sanitizers, as the
    // engine's is, and they would check every element.
    static void zeros(Samples& v, std::int64_t n) {
        v.resize(static_cast<std::int32_t>(n));
        std::memset(v.data(), 0, sizeof(float) * v.size());
    }

    static std::int32_t halved(std::int32_t pos, std::int32_t newLength) {
        return std::min(pos / 2, newLength - 1);
    }

    // One block, step by step.
    void processBlock(const float* const inputs[2], float* const outputs[2], std::int32_t requested,
                      std::int32_t frames, const LoopParams& p) {
        channels = requested == 2 ? 2 : 1;
        const std::int32_t n = length();
        bool wrote = false;
        for (std::int32_t i = 0; i < frames; ++i) {
            for (std::int32_t j = 0; j < channels; ++j) {
                const float x = inputs[j] != nullptr ? inputs[j][i] : 0.0f;
                float& element = loop[playPos];
                outputs[j][i] = p.loopMix * element + p.dryMix * x;
                if (recording) {
                    if (j == 0 && recordGain < 1.0f) {
                        recordGain += vornelio::kGainStep;
                    }
                    element = recordGain * x + p.feedback * element;
                    wrote = true;
                } else if (j == 0 && recordGain > 0.0f) {
                    recordGain -= vornelio::kGainStep;
                    element = recordGain * x + p.feedback * element;
                    wrote = true;
                }
                // One element on, wrapping at either end.
                playPos += reverse ? -1 : 1;
                if (playPos == n) {
                    playPos = 0;
                } else if (playPos < 0) {
                    playPos = n - 1;
                }
            }
            if (channels == 1) {
                outputs[1][i] = outputs[0][i];
            }
        }
        blank = blank && !wrote;
    }
};

// The longest block the bytes ask for, and the longest that runs without the subnormal flush.
constexpr std::int32_t kMaxBlockFrames = 0xF7 * 4 + 3;
constexpr std::int32_t kUnflushedFrames = 16;

// What a session works in, kept from one input to the next so that no input pays for fresh memory: the
// twin's arrays, and the inputs and outputs of a block for the engine and for the twin.
struct Scratch {
    Scratch() {
        for (std::int32_t i = 0; i < kMaxBlockFrames; ++i) {
            shape[0][i] = static_cast<float>(i % 7 - 3);
            shape[1][i] = static_cast<float>(i % 5 - 2);
        }
    }

    Twin twin;
    const std::uint32_t flushBits = vornelio::subnormalFlushBits();
    float shape[2][kMaxBlockFrames];  // the inputs' waveforms, scaled by each block's level
    float in[2][kMaxBlockFrames];
    float out[2][kMaxBlockFrames];
    float twinOut[2][kMaxBlockFrames];
};

class EngineSession {
public:
    EngineSession(fuzz::FuzzInput& in, Scratch& scratch) : in_(in), scratch_(scratch), twin_(scratch.twin) {}

    void run() {
        setUp();
        fuzz::checkLoopInvariants(engine_.state());
        for (int step = 0; step < kMaxSteps && !in_.empty(); ++step) {
            switch (in_.byte() % 4) {
                case 0:
                case 1: block(); break;
                case 2: midi(in_.byte(), in_.byte(), in_.byte()); break;
                case 3: key(); break;
            }
            fuzz::checkLoopInvariants(engine_.state());
        }
        // Whatever a step may have written beyond the elements it was compared on shows here. A new loop
        // that nothing has written since is left alone: reading memory that was never touched would cost
        // a page fault for every thousand elements, more than all the steps before.
        if (!twin_.blank) {
            checkContent(0, twin_.length(), "the loop at the end differs from the plain twin");
        }
    }

private:
    LoopState& state() { return LoopEngineTestAccess::state(engine_); }

    // Every field of the loop state from the bytes, the loop a small one (initLoop's 176400 elements
    // would only slow every run down).
    void setUp() {
        const std::uint8_t b = in_.byte();
        const std::int32_t length = b < 0x80 ? 1 + b % 16 : 1 + (b | (in_.byte() << 8)) % 4096;
        std::vector<float> content(static_cast<std::size_t>(length));
        for (std::int32_t i = 0; i < length; ++i) {
            content[static_cast<std::size_t>(i)] =
                i < 64 ? static_cast<float>(static_cast<std::int8_t>(in_.byte())) / 8.0f
                       : static_cast<float>(i % 13) - 6.0f;
        }
        LoopEngineTestAccess::setLoop(engine_, content);
        twin_.loop.resize(length);
        std::copy(content.begin(), content.end(), twin_.loop.data());
        LoopState& s = state();
        s.playPos = static_cast<std::int32_t>(static_cast<std::uint32_t>(in_.int32()) % length);
        s.markPos = static_cast<std::int32_t>(static_cast<std::uint32_t>(in_.int32()) % length);
        const std::uint8_t flags = in_.byte();
        s.recording = flags & 1;
        s.reverse = flags & 2;
        s.octaveDown = flags & 4;
        s.channels = flags & 8 ? 2 : 1;
        // Gains the ramp and the fade pass through, their ends included.
        static constexpr float kGains[] = {0.0f,       0.005f,        0.5f,         0.9999992f,
                                           1.0049993f, -0.004999903f, 9.6857548e-8f};
        s.recordGain = kGains[(flags >> 4) % 7];
        twin_.recordGain = s.recordGain;
        twin_.playPos = s.playPos;
        twin_.markPos = s.markPos;
        twin_.channels = s.channels;
        twin_.recording = s.recording;
        twin_.reverse = s.reverse;
        twin_.octaveDown = s.octaveDown;
    }

    void block() {
        const std::uint8_t sizeByte = in_.byte();
        std::int32_t frames =
            sizeByte < 0xF8 ? sizeByte * 4 + in_.byte() % 4 : -static_cast<std::int32_t>(sizeByte % 4);
        const std::uint8_t kind = in_.byte();
        const std::int32_t channels = kind % 4 == 3 ? static_cast<std::int32_t>(kind) - 200 : 1 + kind % 2;
        // Fifteen blocks in sixteen run as the instrument runs them, with subnormals flushed; the others
        // show the engine's arithmetic on subnormal values as they are. That takes many times as long, so
        // those blocks are kept short: long enough for the engine's groups of four frames and the rest.
        const bool flushed = (kind & 0xCC) != 0xCC;
        if (!flushed) {
            frames = std::min(frames, kUnflushedFrames);
        }
        const std::int64_t elements =
            static_cast<std::int64_t>(frames > 0 ? frames : 0) * (channels == 2 ? 2 : 1);
        if (played_ + elements > kMaxPlayed) {
            frames = 0;
        } else {
            played_ += elements;
        }
        const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        const LoopParams params{in_.value(), in_.value(), in_.value()};
        const float level = in_.value();
        Scratch& b = scratch_;
        const float* inputs[2] = {kind & 0x10 ? nullptr : b.in[0], kind & 0x20 ? nullptr : b.in[1]};
        float* outputs[2] = {b.out[0], b.out[1]};
        float* twinOutputs[2] = {b.twinOut[0], b.twinOut[1]};

        const LoopState& s = engine_.state();
        const float* bufferBefore = s.loopBuffer.data();
        const std::int32_t startPos = twin_.playPos;
        const bool backward = twin_.reverse;
        {
            // The inputs too are made with subnormals flushed or not.
            const vornelio::ScopedSubnormalFlush flush(flushed ? b.flushBits : 0);
            for (std::size_t i = 0; i < n; ++i) {
                b.in[0][i] = level * b.shape[0][i];
                b.in[1][i] = level * b.shape[1][i];
            }
            engine_.processBlock(inputs, outputs, channels, frames, params);
            twin_.processBlock(inputs, twinOutputs, channels, frames, params);
        }
        check(s.loopBuffer.data() == bufferBefore, "a block replaced the loop");
        for (int j = 0; j < 2; ++j) {
            checkSamples(b.out[j], b.twinOut[j], static_cast<std::int32_t>(n),
                         "the block's output differs from the plain twin");
        }
        checkFields("the block left another state than the plain twin");
        // The elements the block passed, from where it started, in its direction: the block read them
        // all, whether it wrote them or not, so looking at them again costs no more than the block did.
        const std::int64_t passed =
            std::min<std::int64_t>(static_cast<std::int64_t>(n) * twin_.channels, twin_.length());
        checkPassed(startPos, static_cast<std::int32_t>(passed), backward,
                    "the block left another loop than the plain twin");
    }

    void key() {
        static const std::uint8_t kKeys[] = {36, 48, 55, 72, 75, 82, 84, 87, 91};
        const std::uint8_t pick = in_.byte();
        if (pick >= 0xE0) {
            midi(0xB0, 127, pick % 10);
        } else if (pick >= 0xC0) {
            midi(0xB0, 64, pick & 1 ? 127 : 0);
        } else {
            midi(0x90, kKeys[pick % 9], 1 + pick / 9);
        }
    }

    // One message as the instrument hands it on: the channel bits cleared, the data bytes signed.
    void midi(std::uint8_t statusByte, std::uint8_t data1Byte, std::uint8_t data2Byte) {
        if (++messages_ > kMaxMessages) {
            return;
        }
        const std::int32_t status = statusByte & 0xF0;
        const auto data1 = static_cast<std::int8_t>(data1Byte);
        const auto data2 = static_cast<std::int8_t>(data2Byte);
        const std::int64_t written = twin_.shape().written(status, data1, data2);
        if (written_ + written > kMaxWritten) {
            return;
        }
        written_ += written;
        engine_.handleMidiMessage(status, data1, data2);
        twin_.handleMidi(status, data1, data2);
        checkFields("a message left another state than the plain twin");
        if (written > 0 && !twin_.blank) {
            checkContent(0, twin_.length(), "a message left another loop than the plain twin");
        }
    }

    // The positions, switches, gain, channel count and length, which every step may change.
    void checkFields(const char* what) const {
        const LoopState& s = engine_.state();
        check(s.loopLength == twin_.length() && s.playPos == twin_.playPos && s.markPos == twin_.markPos &&
                  s.recording == twin_.recording && s.reverse == twin_.reverse &&
                  s.octaveDown == twin_.octaveDown && s.channels == twin_.channels &&
                  fuzz::sameBits(s.recordGain, twin_.recordGain),
              what, s.loopLength);
    }

    // The elements a block passed: `count` from `first` on, backward or forward around the loop.
    void checkPassed(std::int32_t first, std::int32_t count, bool backward, const char* what) const {
        const std::int32_t n = twin_.length();
        // The same elements, from the lowest index on, as one or two runs.
        const std::int32_t low = backward ? ((first - count + 1) % n + n) % n : first;
        const std::int32_t untilEnd = std::min(count, n - low);
        checkContent(low, untilEnd, what);
        checkContent(0, count - untilEnd, what);
    }

    // `count` elements from index `first` on.
    void checkContent(std::int32_t first, std::int32_t count, const char* what) const {
        checkSamples(engine_.state().loopBuffer.data() + first, twin_.loop.data() + first, count, what);
    }

    // One comparison of the bytes settles the common case; only where they differ does each sample get
    // looked at, since a NaN may carry either operand's payload.
    static void checkSamples(const float* engine, const float* twin, std::int32_t count, const char* what) {
        if (count <= 0 || std::memcmp(engine, twin, sizeof(float) * static_cast<std::size_t>(count)) == 0) {
            return;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            check(fuzz::sameSample(engine[i], twin[i]), what, i);
        }
    }

    fuzz::FuzzInput& in_;
    Scratch& scratch_;
    Twin& twin_;
    LoopEngine engine_;
    std::int64_t played_ = 0;
    std::int64_t written_ = 0;
    int messages_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    fuzz::FuzzInput in(data, size);
    EngineSession(in, scratch).run();
    return 0;
}
