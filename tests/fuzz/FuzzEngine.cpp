// The loop engine alone, from small loops of any content, length, positions and switches that the bytes
// choose, so that the odd lengths, one-element loops and loops stretched or folded many times that a
// session would take long to reach come up at once. Every audio block is compared with a plain
// sample-by-sample twin of the engine's block function; the MIDI controls whose results are fixed are
// checked exactly; and after every step the loop's invariants must hold.
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "LoopInvariants.h"
#include "loop/LoopEngine.h"
#include "support/LoopEngineTestAccess.h"

namespace {

using fuzz::check;
using vornelio::LoopEngine;
using vornelio::LoopEngineTestAccess;
using vornelio::LoopParams;
using vornelio::LoopState;

// Loops up to this length are copied before every block so that the twin can play them too.
constexpr std::int32_t kTwinLimit = 1 << 14;
constexpr int kMaxSteps = 200;
constexpr std::int64_t kMaxElements = 1 << 18;  // elements played per input

// The block function written plainly, step by step as the engine is specified.
struct Twin {
    std::vector<float> loop;
    float recordGain;
    std::int32_t playPos;
    std::int32_t channels;
    bool recording;
    bool reverse;

    void processBlock(const float* const inputs[2], float* const outputs[2], std::int32_t requested,
                      std::int32_t frames, const LoopParams& p) {
        channels = requested == 2 ? 2 : 1;
        const std::int32_t length = static_cast<std::int32_t>(loop.size());
        for (std::int32_t i = 0; i < frames; ++i) {
            for (std::int32_t j = 0; j < channels; ++j) {
                const float x = inputs[j] != nullptr ? inputs[j][i] : 0.0f;
                outputs[j][i] = p.loopMix * loop[playPos] + p.dryMix * x;
                if (recording) {
                    if (j == 0 && recordGain < 1.0f) {
                        recordGain += vornelio::kGainStep;
                    }
                    loop[playPos] = recordGain * x + p.feedback * loop[playPos];
                } else if (j == 0 && recordGain > 0.0f) {
                    recordGain -= vornelio::kGainStep;
                    loop[playPos] = recordGain * x + p.feedback * loop[playPos];
                }
                playPos = (playPos + (reverse ? -1 : 1) + length) % length;
            }
            if (channels == 1) {
                outputs[1][i] = outputs[0][i];
            }
        }
    }
};

class EngineSession {
public:
    explicit EngineSession(fuzz::FuzzInput& in) : in_(in) {}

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
    }

private:
    LoopState& state() { return LoopEngineTestAccess::state(engine_); }

    // Every field of the loop state from the bytes, the loop a small one (initLoop's 176400 elements
    // would only slow every run down).
    void setUp() {
        const std::uint8_t b = in_.byte();
        const std::int32_t length = b < 0x80 ? 1 + b % 16 : 1 + (b | (in_.byte() << 8)) % 4096;
        std::vector<float> content(length);
        for (std::int32_t i = 0; i < length; ++i) {
            content[i] = i < 64 ? static_cast<float>(static_cast<std::int8_t>(in_.byte())) / 8.0f
                                : static_cast<float>(i % 13) - 6.0f;
        }
        LoopEngineTestAccess::setLoop(engine_, content);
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
    }

    void block() {
        const std::uint8_t sizeByte = in_.byte();
        std::int32_t frames =
            sizeByte < 0xF8 ? sizeByte * 4 + in_.byte() % 4 : -static_cast<std::int32_t>(sizeByte % 4);
        const std::uint8_t kind = in_.byte();
        const std::int32_t channels = kind % 4 == 3 ? static_cast<std::int32_t>(kind) - 200 : 1 + kind % 2;
        if (played_ + static_cast<std::int64_t>(frames > 0 ? frames : 0) * 2 > kMaxElements) {
            frames = 0;
        }
        const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        played_ += static_cast<std::int64_t>(n) * 2;
        const LoopParams params{in_.value(), in_.value(), in_.value()};
        const float level = in_.value();
        std::vector<float> in0(n), in1(n);
        for (std::size_t i = 0; i < n; ++i) {
            in0[i] = level * static_cast<float>(static_cast<int>(i % 7) - 3);
            in1[i] = level * static_cast<float>(static_cast<int>(i % 5) - 2);
        }
        const float* inputs[2] = {kind & 0x10 ? nullptr : in0.data(), kind & 0x20 ? nullptr : in1.data()};
        std::vector<float> out0(n), out1(n), twin0(n), twin1(n);
        float* outputs[2] = {out0.data(), out1.data()};
        float* twinOutputs[2] = {twin0.data(), twin1.data()};

        const LoopState& s = engine_.state();
        const bool withTwin = s.loopLength <= kTwinLimit;
        Twin twin{withTwin ? LoopEngineTestAccess::loop(engine_) : std::vector<float>(1),
                  s.recordGain,
                  s.playPos,
                  s.channels,
                  s.recording,
                  s.reverse};
        const float* bufferBefore = s.loopBuffer.data();
        const std::int32_t lengthBefore = s.loopLength, markBefore = s.markPos;
        engine_.processBlock(inputs, outputs, channels, frames, params);
        check(s.loopBuffer.data() == bufferBefore && s.loopLength == lengthBefore && s.markPos == markBefore,
              "a block replaced the loop or moved the mark");
        check(s.channels == (channels == 2 ? 2 : 1), "the block's channel count", s.channels);
        if (!withTwin) {
            const std::int64_t steps = static_cast<std::int64_t>(n) * s.channels * (s.reverse ? -1 : 1);
            check(s.playPos == ((twin.playPos + steps) % lengthBefore + lengthBefore) % lengthBefore,
                  "playback did not move on by the block's elements");
            return;
        }
        twin.processBlock(inputs, twinOutputs, channels, frames, params);
        for (std::size_t i = 0; i < n; ++i) {
            check(fuzz::sameSample(out0[i], twin0[i]) && fuzz::sameSample(out1[i], twin1[i]),
                  "the block's output differs from the plain twin", static_cast<long long>(i));
        }
        check(s.playPos == twin.playPos && fuzz::sameBits(s.recordGain, twin.recordGain),
              "the block left another position or gain than the plain twin");
        const std::vector<float> loop = LoopEngineTestAccess::loop(engine_);
        for (std::size_t i = 0; i < loop.size(); ++i) {
            check(fuzz::sameSample(loop[i], twin.loop[i]), "the block wrote another loop than the plain twin",
                  static_cast<long long>(i));
        }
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
        if (++messages_ > 64) {
            return;  // every rewrite touches the whole loop; keep an input's work bounded
        }
        const std::int32_t status = statusByte & 0xF0;
        const auto data1 = static_cast<std::int8_t>(data1Byte);
        const auto data2 = static_cast<std::int8_t>(data2Byte);
        const LoopState& s = engine_.state();
        const LoopState before = copy(s);
        const float* bufferBefore = s.loopBuffer.data();
        engine_.handleMidiMessage(status, data1, data2);

        check(fuzz::sameBits(s.recordGain, before.recordGain) && s.channels == before.channels,
              "MIDI changed the record gain or the channel count");
        const bool noteOn = status == 0x90 && data2 > 0;
        const bool control = status == 0xB0;
        const bool bufferKept = s.loopBuffer.data() == bufferBefore;
        if (control && data1 == 64) {
            check(s.recording == (data2 > 64) && same(before, s, true), "the pedal");
        } else if (control && data1 == 127 && !bufferKept) {
            // A new loop. A value byte of 0x80 or more may be read in any way that keeps the invariants.
            const std::int32_t seconds = data2 == 0 ? 4 : data2;
            const std::int32_t length =
                s.channels * (seconds < 8 ? seconds : 8) * vornelio::kSamplesPerSecond;
            check(data2 < 0 || (s.loopLength == length && s.playPos == 0 && s.markPos == 0 && !s.reverse &&
                                !s.octaveDown && s.recording == before.recording),
                  "controller 127", data2);
        } else if (control) {
            check(bufferKept && same(before, s, false), "a controller that does nothing changed the loop",
                  data1);
        } else if (noteOn && data1 == 48) {
            check(bufferKept && s.reverse != before.reverse && s.playPos == before.playPos, "key 48");
        } else if (noteOn && data1 == 72) {
            check(bufferKept && s.playPos == before.markPos && s.markPos == before.markPos, "key 72");
        } else if (noteOn && data1 == 75) {
            check(bufferKept && s.markPos == before.playPos && s.playPos == before.playPos, "key 75");
        } else if (!noteOn || !isTransformKey(data1)) {
            check(bufferKept && same(before, s, false), "a message that does nothing changed the loop");
        }
    }

    static bool isTransformKey(std::int8_t key) {
        return key == 36 || key == 55 || key == 82 || key == 84 || key == 87 || key == 91;
    }

    static LoopState copy(const LoopState& s) {
        LoopState c;
        c.recordGain = s.recordGain;
        c.playPos = s.playPos;
        c.markPos = s.markPos;
        c.loopLength = s.loopLength;
        c.recording = s.recording;
        c.reverse = s.reverse;
        c.octaveDown = s.octaveDown;
        c.channels = s.channels;
        return c;
    }

    static bool same(const LoopState& a, const LoopState& b, bool ignoreRecording) {
        return a.playPos == b.playPos && a.markPos == b.markPos && a.loopLength == b.loopLength &&
               (ignoreRecording || a.recording == b.recording) && a.reverse == b.reverse &&
               a.octaveDown == b.octaveDown;
    }

    fuzz::FuzzInput& in_;
    LoopEngine engine_;
    std::int64_t played_ = 0;
    int messages_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    EngineSession(in).run();
    return 0;
}
