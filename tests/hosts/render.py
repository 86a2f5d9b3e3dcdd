#!/usr/bin/env python3
"""Performances for Ardour to render through the instrument, and what a listener must hear in them.

    render.py list
    render.py driver   <scenario> <driver template> <driver out>  <scenario.lua out>
    render.py check    <scenario> <render.wav> <report>

A scenario is a list of MIDI events at sample positions of the transport, the ranges in which a test
signal sounds, and parameter and program settings made before the export. `driver` writes the Lua DSP
driver that plays it inside Ardour and the settings for ardour_session.lua; `check` compares the
exported WAV with a model of the instrument, sample by sample and bit for bit, and states in plain
words what was heard.

The model follows the instrument's documented behaviour, not its code: a mono loop of 32-bit floats,
counted in elements at 44100 per second whatever the session rate; every MIDI event takes effect at the
start of the audio block that holds it. Ardour calls the plug-in while the transport stands too, so each
scenario starts with controller 127, which gives a known empty loop at position 0 in the first block.
"""
import struct
import sys
from array import array

F32 = struct.Struct("<f")
STEP = F32.unpack(F32.pack(0.005))[0]
SAMPLES_PER_SECOND = 44100
MAX_ELEMENTS = 8 * SAMPLES_PER_SECOND  # one channel
INITIAL_PARAMS = (0.95, 1.0, 0.0)  # Feedback, Loop Mix, Dry Mix of program 0
PARAMETER_NAMES = ["Feedback", "Loop Mix", "Dry Mix"]


def f32(v):
    return F32.unpack(F32.pack(v))[0]


def signal(k):
    """The test signal at transport sample k; ardour_driver.lua computes the same."""
    return ((k * k) % 65521 - 32760) / 65536


def steady_gain():
    """The record gain once the fade-in is over: 201 steps of 0.005 in 32-bit floats."""
    g = 0.0
    while g < 1.0:
        g = f32(g + STEP)
    return g


class LoopModel:
    """The instrument with one input channel, as a listener can predict it.

    By default it counts as the VST 2 module does: 44100 elements a second, the pedal down above 64, loops
    of at most 8 seconds. The plug-ins that count musical time pass the session's rate as `second`, their
    longest loop, a pedal down from 64 and, for lengths in bars, the frames of a bar.
    """

    def __init__(self, params, second=SAMPLES_PER_SECOND, longest=MAX_ELEMENTS, pedal_from=65, bar=None):
        self.feedback, self.loop_mix, self.dry_mix = (f32(p) for p in params)
        self.second, self.longest, self.pedal_from, self.bar = second, longest, pedal_from, bar
        self.buffer = [0.0] * (4 * second)
        self.pos = self.mark = 0
        self.recording = self.reverse = self.octave_down = False
        self.gain = 0.0

    def midi(self, status, data1, data2):
        status &= 0xF0
        data1 = data1 - 256 if data1 > 127 else data1
        data2 = data2 - 256 if data2 > 127 else data2
        if status == 0xB0 and data1 == 64:
            self.recording = data2 >= self.pedal_from
        elif status == 0xB0 and data1 == 127:
            self.new_loop(data2)
        elif status == 0x90 and data2 > 0:
            action = {36: self.clear, 48: self.toggle_reverse, 55: self.toggle_octave, 72: self.jump_to_mark,
                      75: self.set_mark, 82: self.fold, 84: self.repeat, 87: self.mirror, 91: self.mix_reverse}
            if data1 in action:
                action[data1]()

    def new_loop(self, value):
        count = min(value or 4, 8)
        if self.bar is None:
            frames = min(count * self.second, self.longest)
        else:  # whole bars within the longest loop, at least one
            bars = max(1, min(count, int(self.longest // self.bar)))
            frames = min(round(bars * self.bar), self.longest)
        self.buffer = [0.0] * frames
        self.pos = self.mark = 0
        self.reverse = self.octave_down = False

    def toggle_reverse(self):
        self.reverse = not self.reverse

    def jump_to_mark(self):
        self.pos = self.mark

    def set_mark(self):
        self.mark = self.pos

    def clear(self):
        self.buffer = [0.0] * len(self.buffer)
        self.reverse = self.octave_down = False

    def toggle_octave(self):
        self.octave_down = not self.octave_down
        if self.octave_down:
            self.buffer = [v for v in self.buffer for _ in (0, 1)]
            self.pos *= 2
            self.mark *= 2
        else:
            half = len(self.buffer) // 2
            self.buffer = self.buffer[0 : 2 * half : 2]
            self.pos //= 2
            self.mark //= 2

    def fold(self):
        half = len(self.buffer) // 2
        old = self.buffer
        self.buffer = [f32(old[half + i] + old[i]) for i in range(half)]
        if self.pos >= half:
            self.pos //= 2

    def repeat(self):
        if 2 * len(self.buffer) <= self.longest:
            self.buffer = self.buffer + self.buffer

    def mirror(self):
        if 2 * len(self.buffer) <= self.longest:
            self.buffer = self.buffer + self.buffer[::-1]

    def mix_reverse(self):
        old = self.buffer
        n = len(old)
        self.buffer = [f32(old[n - 1 - i] + old[i]) for i in range(n)]

    def run(self, first, end, input_at, out):
        """Processes transport samples first .. end - 1 and appends output 0 to out."""
        buf, n, pos = self.buffer, len(self.buffer), self.pos
        step = -1 if self.reverse else 1
        fb, lm, dm, gain = self.feedback, self.loop_mix, self.dry_mix, self.gain
        for k in range(first, end):
            x = input_at(k)
            old = buf[pos]
            out.append(f32(f32(lm * old) + f32(dm * x)))
            if self.recording:
                if gain < 1.0:
                    gain = f32(gain + STEP)
                buf[pos] = f32(f32(gain * x) + f32(fb * old))
            elif gain > 0.0:
                gain = f32(gain - STEP)
                buf[pos] = f32(f32(gain * x) + f32(fb * old))
            pos = (pos + step) % n
        self.pos, self.gain = pos, gain


def block_of(position, block):
    """Where an event at position takes effect: the start of its audio block."""
    return position // block * block


class Scenario:
    def __init__(self, name, feature, summary, frames, events, windows, actions=(), params=INITIAL_PARAMS):
        self.name, self.feature, self.summary = name, feature, summary
        self.rate = 48000  # not 44100: the loop must count samples, not seconds
        self.frames, self.events, self.windows = frames, sorted(events, key=lambda e: e[0]), windows
        self.actions, self.params = list(actions), params
        self.claims = []

    def claim(self, text):
        def register(fn):
            self.claims.append((text, fn))
            return fn
        return register

    def input_at(self, k):
        return signal(k) if any(a <= k < b for a, b in self.windows) else 0.0

    def model(self, block):
        m = LoopModel(self.params)
        out = array("f")
        t = 0
        for position, status, data1, data2 in self.events:
            start = block_of(position, block)
            m.run(t, start, self.input_at, out)
            t = start
            m.midi(status, data1, data2)
        m.run(t, self.frames, self.input_at, out)
        return out


def note(position, key, channel=0):
    """A key pressed at position and released 2400 samples later."""
    return [(position, 0x90 | channel, key, 100), (position + 2400, 0x80 | channel, key, 0)]


LAP = 4 * SAMPLES_PER_SECOND  # frames of the 4-second loop in mono, at any session rate
GAIN = steady_gain()
PHRASE = (24000, 120000)  # where the test signal sounds, under the pedal


def recorded_phrase():
    # The pedal goes down well before the phrase, so the fade-in is over when it starts.
    return [(0, 0xB0, 127, 0), (4800, 0xB0, 64, 127), (130000, 0xB0, 64, 0)], [PHRASE]


def phrase_level(level):
    return [f32(level * f32(GAIN * signal(k))) for k in range(*PHRASE)]


def silent(out, first, end):
    loud = [i for i in range(first, end) if out[i] != 0.0]
    return not loud, f"first sound at sample {loud[0]}" if loud else ""


def heard_at(out, first, expected):
    got = out[first : first + len(expected)].tolist()
    wrong = [i for i, (g, e) in enumerate(zip(got, expected)) if g != e]
    return not wrong and len(got) == len(expected), (
        f"{len(wrong)} samples differ, first at {first + wrong[0]}: {got[wrong[0]]!r} instead of "
        f"{expected[wrong[0]]!r}" if wrong else "")


# --- The performance that works with the engine and its MIDI control alone ---------------------------
events, windows = recorded_phrase()
events += note(300000, 75)  # set the mark
events += note(420000, 48, channel=9)  # reverse in the middle of the third lap's phrase, on channel 10
events += note(520000, 72)  # jump to the mark, still backwards
events += note(600000, 48)  # forwards again
loop = Scenario("loop", None, "pedal recording heard one lap later, reverse, mark", 700000, events, windows)


@loop.claim("the first lap is silent: what the pedal records is not heard at once")
def _(out, block):
    return silent(out, 0, PHRASE[0] + LAP)


@loop.claim("the phrase comes back one lap later (4 seconds of the loop), at full level")
def _(out, block):
    return heard_at(out, PHRASE[0] + LAP, phrase_level(1.0))


@loop.claim("and again one lap after that, unchanged, up to key 48")
def _(out, block):
    heard = block_of(420000, block) - (PHRASE[0] + 2 * LAP)
    return heard_at(out, PHRASE[0] + 2 * LAP, phrase_level(1.0)[:heard])


@loop.claim("key 48 turns the loop round: what was just heard comes back backwards")
def _(out, block):
    turn = block_of(420000, block)
    span = turn - (PHRASE[0] + 2 * LAP)
    return heard_at(out, turn + 1, [out[turn - j] for j in range(1, span + 1)])


@loop.claim("key 72 goes back to the mark of key 75: backwards from there comes what led up to it")
def _(out, block):
    mark, jump = block_of(300000, block), block_of(520000, block)
    span = min(mark - (PHRASE[0] + LAP), block_of(600000, block) - jump - 1)
    return heard_at(out, jump + 1, [out[mark - j] for j in range(1, span + 1)])


# --- Program changes and parameter names (needs the program bank) ------------------------------------
events, windows = recorded_phrase()
programs = Scenario(
    "programs", "programs", "values stored in program 0 come back after switching to program 3 and back",
    400000, events, windows,
    actions=[("param", 1, 0.5), ("program", 3), ("param", 2, 0.25), ("program", 0)],
    params=(0.95, 0.5, 0.0))


@programs.claim("no dry signal: program 0's Dry Mix of 0 is back, not program 3's 0.25")
def _(out, block):
    return silent(out, 0, PHRASE[0] + LAP)


@programs.claim("the phrase comes back one lap later at half level: program 0's Loop Mix of 0.5")
def _(out, block):
    return heard_at(out, PHRASE[0] + LAP, phrase_level(0.5))


# --- The loop-rewriting keys (needs the transformations) ---------------------------------------------
# A phrase that fills almost the whole loop, so that every rewrite has material to work on.
events, windows = [(0, 0xB0, 127, 0), (0, 0xB0, 64, 127), (175000, 0xB0, 64, 0)], [(2048, 174000)]
TRANSFORM_KEYS = [(210000, 84), (300000, 55), (480000, 55), (560000, 82), (640000, 87), (720000, 91),
                  (800000, 36)]
for position, key in TRANSFORM_KEYS:
    events += note(position, key)
transforms = Scenario("transforms", "transforms", "repeat, octave down and up, fold, mirror, mix with reverse, "
                      "clear", 860000, events, windows)


@transforms.claim("key 55 plays the loop an octave down: every sample twice, until key 55 again")
def _(out, block):
    first, end = block_of(300000, block), block_of(480000, block)
    pairs = all(out[i] == out[i + 1] for i in range(first, end - 1, 2))
    return pairs and not silent(out, first, end)[0], "not in equal pairs" if not pairs else "silent"


@transforms.claim("the loop sounds on after every other key")
def _(out, block):
    quiet = [key for position, key in TRANSFORM_KEYS[:-1] if silent(out, block_of(position, block),
                                                                    block_of(position, block) + 20000)[0]]
    return not quiet, f"silent after keys {quiet}"


@transforms.claim("key 36 clears the loop: silence from its block on")
def _(out, block):
    return silent(out, block_of(800000, block), transforms.frames)


SCENARIOS = {s.name: s for s in (loop, programs, transforms)}


# --- Driver generation --------------------------------------------------------------------------------
def lua_table(rows):
    return "{ " + ", ".join("{ " + ", ".join(str(v) for v in row) + " }" for row in rows) + " }"


def write_driver(scenario, template_path, driver_path, settings_path):
    with open(template_path, encoding="utf-8") as f:
        template = f.read()
    driver = template.replace("@EVENTS@", lua_table(scenario.events)).replace("@WINDOWS@",
                                                                             lua_table(scenario.windows))
    with open(driver_path, "w", encoding="utf-8") as f:
        f.write(driver)
    actions = ", ".join("{ " + ", ".join(repr(v) if isinstance(v, str) else str(v) for v in a) + " }"
                        for a in scenario.actions)
    # A scenario with a tempo map gives it as { quarter notes a minute or beats of the note value, note
    # value of the tempo, beats a bar, note value of the meter }.
    tempo = getattr(scenario, "tempo", None)
    tempo = f", tempo = {{ {', '.join(str(v) for v in tempo)} }}" if tempo else ""
    with open(settings_path, "w", encoding="utf-8") as f:
        f.write(f"return {{ rate = {scenario.rate}, frames = {scenario.frames}, actions = {{ {actions} }}"
                f"{tempo} }}\n")


# --- Checking a render --------------------------------------------------------------------------------
def read_float_wav(path):
    """Channels of a 32-bit float WAV. The PEAK chunk holds a time stamp, so only samples count."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = struct.unpack_from("<4sI", data, pos)
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, pos + 8)
        elif chunk == b"data":
            samples = data[pos + 8 : pos + 8 + size]
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("no fmt or data chunk")
    kind, channels, rate, _, _, bits = fmt
    if kind != 3 or bits != 32:
        raise ValueError(f"format {kind} with {bits} bits, wanted 32-bit float (3)")
    values = array("f")
    values.frombytes(samples)
    if sys.byteorder != "little":
        values.byteswap()
    return rate, [values[c::channels] for c in range(channels)]


def read_report(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("|") for line in f if line.strip()]


class Verdict:
    def __init__(self):
        self.failures = 0

    def expect(self, text, ok, detail=""):
        self.failures += not ok
        print(f"  {'ok  ' if ok else 'FAIL'} {text}" + (f": {detail}" if detail and not ok else ""))


def check_report(scenario, report, verdict):
    facts = {}
    for row in report:
        facts.setdefault(row[0], []).append(row[1:])
    print("Ardour reported:")
    for row in report:
        if row[0] != "program":
            print("  " + "|".join(row))
    # Ardour offers the programs as presets "VST:<unique id>:<number>", labelled "<number> - <name>".
    programs = {int(uri.rsplit(":", 1)[1]): label for uri, label in facts.get("program", [])}
    labels = [programs[n] for n in sorted(programs)]
    print(f"  programs: {len(labels)}: {', '.join(repr(l) for l in labels[:3])}{', ...' if len(labels) > 3 else ''}")
    if "error" in facts:
        verdict.expect("the session was built and exported", False, facts["error"][0][0])
        return None
    verdict.expect("session rate 48000", facts.get("rate") == [[str(scenario.rate)]], facts.get("rate"))
    verdict.expect("driver, then instrument", facts.get("chain") == [["Vornelio Test Driver,VornelioVSTi"]],
                   facts.get("chain"))
    # Ardour passes the track's MIDI on past the instrument, so only the audio outputs are judged there.
    streams = [row[:3] for row in facts.get("streams", [])]
    verdict.expect("instrument fed with 1 audio and 1 MIDI channel, giving 2 audio channels",
                   streams == [["1", "1", "2"]], facts.get("streams"))
    verdict.expect("plug-in VornelioVSTi by Vornelio, ID 'Vrnl', 3 parameters",
                   facts.get("plugin") == [["VornelioVSTi", "Vornelio", str(0x56726E6C), "3"]],
                   facts.get("plugin"))
    verdict.expect("32 programs offered as presets", sorted(programs) == list(range(32)), sorted(programs))
    wanted = [repr(f32(p)) for p in scenario.params]
    got = [repr(f32(float(v))) for _, v in facts.get("value after actions", [])]
    verdict.expect(f"parameter values {wanted} after the settings", got == wanted, got)
    if scenario.feature == "programs":
        names = [row[1] for row in facts.get("parameter", [])]
        verdict.expect(f"parameter names {PARAMETER_NAMES}", names == PARAMETER_NAMES, names)
        wanted = [f"{n} - Basic" for n in range(32)]
        verdict.expect("every program named 'Basic'", labels == wanted, labels)
    return int(facts["block"][0][0]) if "block" in facts else None


def check(scenario, wav_path, report_path):
    verdict = Verdict()
    block = check_report(scenario, read_report(report_path), verdict)
    if block is None:
        return 1
    rate, channels = read_float_wav(wav_path)
    print(f"Render: {len(channels)} channels at {rate} Hz, {len(channels[0])} frames, blocks of {block}")
    verdict.expect("two channels, the full range", len(channels) == 2 and len(channels[0]) == scenario.frames,
                   f"{len(channels)} x {len(channels[0])}")
    if len(channels) != 2 or len(channels[0]) != scenario.frames:
        return 1
    out = channels[0]
    print(f"What a listener hears ({scenario.summary}):")
    for text, claim in scenario.claims:
        verdict.expect(text, *claim(out, block))
    expected = scenario.model(block)
    for c, got in enumerate(channels):
        wrong = [i for i in range(scenario.frames) if got[i] != expected[i]]
        detail = (f"{len(wrong)} samples differ, first at {wrong[0]}: {got[wrong[0]]!r} instead of "
                  f"{expected[wrong[0]]!r}" if wrong else "")
        verdict.expect(f"output {c + 1} equals the model in all {scenario.frames} samples, bit for bit",
                       not wrong, detail)
    return 1 if verdict.failures else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "list":
        for s in SCENARIOS.values():
            print(s.name, s.feature or "-")
        return 0
    if len(argv) == 6 and argv[1] == "driver":
        write_driver(SCENARIOS[argv[2]], argv[3], argv[4], argv[5])
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(SCENARIOS[argv[2]], argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
