#include "Performer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "loop/KeyMap.h"

namespace soak {

namespace {

constexpr std::int64_t kRate = 44100;
constexpr unsigned char kNoteOn = vornelio::kNoteOn, kNoteOff = 0x80, kControl = vornelio::kControlChange;
constexpr unsigned char kPedal = vornelio::kSustainPedal, kNewLoop = vornelio::kNewLoopController;
constexpr unsigned char kOctave = vornelio::loopKey(vornelio::LoopAction::octave).note;
constexpr int kLastKey = static_cast<int>(std::size(vornelio::kLoopKeys)) - 1;

// The note of key `index` of the key map, in the map's order.
unsigned char keyNote(int index) { return static_cast<unsigned char>(vornelio::kLoopKeys[index].note); }

}  // namespace

void LoopLength::apply(unsigned char status, unsigned char data1, unsigned char data2) {
    // The instrument reads the data bytes as the signed bytes of the event record.
    shape_ = vornelio::shapeAfter(shape_, status & 0xF0, static_cast<std::int8_t>(data1),
                                  static_cast<std::int8_t>(data2), kChannels);
}

Performer::Performer(std::uint64_t seed) : random_(seed) {
    // The first message waits for the first block, from which on the instance plays in stereo.
    nextEvent_ = kRate;
}

void Performer::perform(std::int64_t frame, std::int32_t frames, vst::MidiEventList& events) {
    // A message every quarter of a second on average, at random moments. The instrument applies a block's
    // messages at its start; the host still tells where in the block each one belongs.
    std::exponential_distribution<double> gap(4.0 / kRate);
    while (nextEvent_ < frame + frames && events.size() < events.capacity()) {
        delta_ = static_cast<vst::int32>(std::max<std::int64_t>(nextEvent_ - frame, 0));
        playSomething(events);
        nextEvent_ += 1 + static_cast<std::int64_t>(gap(random_));
    }
}

void Performer::send(vst::MidiEventList& events, unsigned char status, unsigned char data1,
                     unsigned char data2) {
    events.add(delta_, status, data1, data2);
    loop_.apply(status, data1, data2);
    longest_ = std::max(longest_, loop_.elements());
    ++messages_;
}

void Performer::playSomething(vst::MidiEventList& events) {
    const auto uniform = [this](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    };
    const auto byte = [](int value) { return static_cast<unsigned char>(value); };
    const unsigned char channel = byte(uniform(0, 15));
    const int choice = uniform(0, 29);
    if (choice < 6) {
        // The pedal: values above 64 press it, 0 to 64 release it.
        pedalDown_ = !pedalDown_;
        send(events, kControl | channel, kPedal, byte(pedalDown_ ? uniform(65, 127) : uniform(0, 64)));
    } else if (choice < 24) {
        const unsigned char key = keyNote(uniform(0, kLastKey));
        if (key == kOctave && loop_.stretchWouldPassLongest()) {
            ++skippedStretches_;
            return;
        }
        send(events, kNoteOn | channel, key, byte(uniform(1, 127)));
    } else if (choice < 27) {
        // A new loop of 1 to 8 seconds, mostly; now and then any value, which above 8 gives 8 seconds.
        send(events, kControl | channel, kNewLoop,
             byte(uniform(0, 5) == 0 ? uniform(0, 127) : uniform(0, 9)));
    } else {
        // Something the instrument passes over.
        int key = uniform(0, 127);
        while (vornelio::findLoopKey(key) != nullptr) {
            key = uniform(0, 127);
        }
        switch (uniform(0, 7)) {
            case 0:
                send(events, kNoteOff | channel, keyNote(uniform(0, kLastKey)), byte(uniform(0, 127)));
                break;
            case 1: send(events, kNoteOn | channel, keyNote(uniform(0, kLastKey)), 0); break;
            case 2: send(events, kNoteOn | channel, byte(key), byte(uniform(1, 127))); break;
            case 3: send(events, kControl | channel, byte(uniform(0, 63)), byte(uniform(0, 127))); break;
            case 4: send(events, 0xA0 | channel, keyNote(uniform(0, kLastKey)), byte(uniform(0, 127))); break;
            case 5: send(events, 0xC0 | channel, byte(uniform(0, 127)), 0); break;
            case 6: send(events, 0xD0 | channel, byte(uniform(0, 127)), 0); break;
            default: send(events, 0xE0 | channel, byte(uniform(0, 127)), byte(uniform(0, 127))); break;
        }
    }
}

void Performer::chooseVoice(Voice& voice) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Silence, a tone, noise, or a tone over noise; silence half as often as each of the others.
    voice.kind = std::discrete_distribution<int>({1.0, 2.0, 2.0, 2.0})(random_);
    voice.step = 40.0 * std::pow(100.0, unit(random_)) / kRate;  // 40 Hz to 4 kHz
    voice.tone = voice.kind == 0 || voice.kind == 2 ? 0.0f : static_cast<float>(unit(random_));
    voice.noise = voice.kind < 2 ? 0.0f : static_cast<float>((1.0 - voice.tone) * unit(random_));
}

float Performer::sample(Voice& voice) {
    // Within -1..1: |tone| + |noise| <= 1 by the choice of their levels.
    const double tone = voice.tone * std::sin(2.0 * std::numbers::pi * voice.phase);
    voice.phase += voice.step;
    voice.phase -= std::floor(voice.phase);
    const double noise = voice.noise * std::uniform_real_distribution<double>(-1.0, 1.0)(random_);
    return static_cast<float>(std::clamp(tone + noise, -1.0, 1.0));
}

void Performer::input(float* left, float* right, std::int32_t frames) {
    float* const outputs[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        for (std::int32_t i = 0; i < frames; ++i) {
            outputs[c][i] = sample(voices_[c]);
        }
    }
    // The sources change every half second to five seconds.
    nextVoices_ -= frames;
    if (nextVoices_ <= 0) {
        chooseVoice(voices_[0]);
        chooseVoice(voices_[1]);
        nextVoices_ = std::uniform_int_distribution<std::int64_t>(kRate / 2, 5 * kRate)(random_);
    }
}

}  // namespace soak
