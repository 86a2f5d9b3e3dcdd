// An LV2 test plug-in for the render tool: it reads the time:Position objects on its MIDI input and
// writes what the last one said into its outputs from its frame on, beatsPerBar / 100 on the first and
// beatsPerMinute / 1000 on the second (0 before any), and its input on a third, so that a test reads tempo
// and meter from the rendered file and sees the audio pass.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lv2/atom/atom.h"
#include "lv2/atom/util.h"
#include "lv2/core/lv2.h"
#include "lv2/time/time.h"
#include "lv2/urid/urid.h"

namespace {

struct Fixture {
    const float* in = nullptr;
    float* out[3] = {};
    const LV2_Atom_Sequence* control = nullptr;
    LV2_URID object = 0, position = 0, beatsPerBar = 0, beatsPerMinute = 0, atomFloat = 0;
    float meter = 0.0f;
    float tempo = 0.0f;
};

LV2_Handle instantiate(const LV2_Descriptor*, double, const char*, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features[i] != nullptr; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) {
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
        }
    }
    if (map == nullptr) {
        return nullptr;
    }
    auto* self = new Fixture;
    self->object = map->map(map->handle, LV2_ATOM__Object);
    self->position = map->map(map->handle, LV2_TIME__Position);
    self->beatsPerBar = map->map(map->handle, LV2_TIME__beatsPerBar);
    self->beatsPerMinute = map->map(map->handle, LV2_TIME__beatsPerMinute);
    self->atomFloat = map->map(map->handle, LV2_ATOM__Float);
    return self;
}

void connect(LV2_Handle handle, std::uint32_t port, void* data) {
    auto* self = static_cast<Fixture*>(handle);
    switch (port) {
        case 0: self->in = static_cast<const float*>(data); break;
        case 1:
        case 2:
        case 3: self->out[port - 1] = static_cast<float*>(data); break;
        case 4: self->control = static_cast<const LV2_Atom_Sequence*>(data); break;
        default: break;
    }
}

// The outputs from frame `from` up to `to`, with what the plug-in was last told.
void write(Fixture* self, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t i = from; i < to; ++i) {
        self->out[0][i] = self->meter / 100.0f;
        self->out[1][i] = self->tempo / 1000.0f;
        self->out[2][i] = self->in[i];
    }
}

void run(LV2_Handle handle, std::uint32_t frames) {
    auto* self = static_cast<Fixture*>(handle);
    std::uint32_t done = 0;
    LV2_ATOM_SEQUENCE_FOREACH(self->control, event) {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (event->body.type != self->object || object->body.otype != self->position) {
            continue;
        }
        const auto frame = static_cast<std::uint32_t>(event->time.frames);
        write(self, done, frame);
        done = frame;
        LV2_ATOM_OBJECT_FOREACH(object, property) {
            if (property->value.type != self->atomFloat) {
                continue;
            }
            const float value = reinterpret_cast<const LV2_Atom_Float*>(&property->value)->body;
            if (property->key == self->beatsPerBar) {
                self->meter = value;
            } else if (property->key == self->beatsPerMinute) {
                self->tempo = value;
            }
        }
    }
    write(self, done, frames);
}

void cleanup(LV2_Handle handle) { delete static_cast<Fixture*>(handle); }

constexpr LV2_Descriptor kDescriptor = {
    "urn:vornelio:test:transport", instantiate, connect, nullptr, run, nullptr, cleanup, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
