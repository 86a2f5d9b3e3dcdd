#!/usr/bin/env python3
"""Performances for Ardour to render through the LV2 plug-in, and what a listener must hear in them.

    lv2_render.py list
    lv2_render.py driver <scenario> <driver template> <driver out> <scenario.lua out>
    lv2_render.py check  <scenario> <export folder> <report>

The performances, the Lua driver and the model of the instrument are render.py's. The LV2 plug-in splits
its blocks at the frames of the events, so here the model applies every MIDI event at its own sample
rather than at the start of its block (render.py's timing with blocks of one frame). It counts musical
time: a loop's seconds are seconds of the session's rate, the pedal is down from 64, and with Length in at
Bars a new loop lasts bars of the session's tempo map, which Ardour sends as time:Position. A scenario may also
reopen the session: after the export Ardour saves it, closes it, opens it again without the driver and
exports the loop as the session brought it back, which must be the model's last loop playing on, sample
for sample, from wherever the plug-in's play position stood.
"""
import sys
from array import array

import render
from render import INITIAL_PARAMS, PARAMETER_NAMES, LoopModel, Scenario, Verdict, f32

PLUGIN_URI = "https://vornelio.example/plugins/VornelioVSTi/mono"
EVERY_SAMPLE = 1  # render.py's block_of(position, 1) is the position itself
RATE = 48000
LONGEST = 16 * RATE  # the longest loop: 16 seconds
SETTING_NAMES = ["Length in", "Control channel", "Free length"]
# render.py's claims read the lap when they run: here it is 4 seconds of the session's rate.
render.LAP = 4 * RATE

# --- Presets: the bank's program 0 as the one LV2 preset, "Basic" -------------------------------------
events, windows = render.recorded_phrase()
preset = Scenario("preset", None, "values set by hand give way to the Basic preset, then Loop Mix 0.5",
                  400000, events, windows,
                  actions=[("param", 1, 0.25), ("param", 2, 0.5), ("preset", "Basic"), ("param", 1, 0.5)],
                  params=(0.95, 0.5, 0.0))


@preset.claim("no dry signal: the preset's Dry Mix of 0 replaced the 0.5 set by hand")
def _(out, block):
    return render.silent(out, 0, render.PHRASE[0] + render.LAP)


@preset.claim("the phrase comes back one lap later at half level: Loop Mix 0.5 after the preset")
def _(out, block):
    return render.heard_at(out, render.PHRASE[0] + render.LAP, render.phrase_level(0.5))


# --- Bars of the session's tempo map ------------------------------------------------------------------
def bars_scenario(name, tempo, bars, bar_frames, summary):
    """Controller 127 makes a loop of `bars` bars with Length in at Bars; the pedal records the phrase into
    it, which comes back that many bars later."""
    events = [(0, 0xB0, 127, bars), (4800, 0xB0, 64, 127), (130000, 0xB0, 64, 0)]
    lap = bars * bar_frames
    s = Scenario(name, None, summary, lap + 160000, events, [render.PHRASE], actions=[("param", 3, 1)])
    s.tempo, s.bar = tempo, bar_frames

    @s.claim(f"the first {bars} bars are silent: the loop lasts {lap} samples, not 4 seconds of the rate")
    def _(out, block):
        return render.silent(out, 0, render.PHRASE[0] + lap)

    @s.claim(f"the phrase comes back {bars} bars ({lap} samples) later, at full level")
    def _(out, block):
        return render.heard_at(out, render.PHRASE[0] + lap, render.phrase_level(1.0))

    return s


# 90 quarter notes a minute in 3/4: a bar lasts 2 s. 140 eighth notes a minute in 7/8: 3 s, where a
# missing tempo (120 BPM in 4/4) would give 2 s.
bars = bars_scenario("bars", (90, 4, 3, 4), 3, 2 * RATE, "a loop of 3 bars at 90 BPM in 3/4")
bars78 = bars_scenario("bars78", (140, 8, 7, 8), 1, 3 * RATE, "a loop of 1 bar at 140 eighths a minute in 7/8")

# Each scenario with the frames to export after reopening the session (0: not reopened).
SCENARIOS = {"loop": (render.loop, 400000), "transforms": (render.transforms, 0), "preset": (preset, 0),
             "bars": (bars, 0), "bars78": (bars78, 0)}


def model(scenario, block=EVERY_SAMPLE):
    """The output with every event at the start of its block of `block` frames (at its own sample by
    default), and the instrument as it stands at the end."""
    m = LoopModel(scenario.params, RATE, LONGEST, 64, getattr(scenario, "bar", None))
    out = array("f")
    t = 0
    for position, status, data1, data2 in scenario.events:
        start = render.block_of(position, block)
        m.run(t, start, scenario.input_at, out)
        t = start
        m.midi(status, data1, data2)
    m.run(t, scenario.frames, scenario.input_at, out)
    return out, m


def plays_on(out, m):
    """Whether out is the model's loop playing on from some position, as Loop Mix scales it."""
    buf, n = m.buffer, len(m.buffer)
    step = -1 if m.reverse else 1
    level = [f32(m.loop_mix * v) for v in buf]
    first = next((i for i, v in enumerate(out) if v != 0.0), None)
    if first is None:
        return False, "the reopened session is silent"
    for p in (p for p in range(n) if level[p] == out[first]):
        start = (p - step * first) % n
        if all(out[i] == level[(start + step * i) % n] for i in range(len(out))):
            return True, f"from element {start} of {n}"
    return False, f"no position of the model's {n}-element loop gives the {len(out)} samples heard"


def check_report(scenario, facts, verdict):
    verdict.expect("session rate 48000", facts.get("rate") == [[str(scenario.rate)]], facts.get("rate"))
    verdict.expect("driver, then plug-in", facts.get("chain") == [["Vornelio Test Driver,VornelioVSTi"]],
                   facts.get("chain"))
    streams = [row[:3] for row in facts.get("streams", [])]
    verdict.expect("plug-in fed with 1 audio and 1 MIDI channel, giving 2 audio channels",
                   streams == [["1", "1", "2"]], facts.get("streams"))
    verdict.expect(f"plug-in VornelioVSTi by Vornelio, {PLUGIN_URI}",
                   facts.get("plugin") == [["VornelioVSTi", "Vornelio", PLUGIN_URI]], facts.get("plugin"))
    names, values = PARAMETER_NAMES + SETTING_NAMES, list(INITIAL_PARAMS) + [0, 0, 0]
    wanted = [[str(i), name, repr(f32(v))] for i, (name, v) in enumerate(zip(names, values))]
    got = [[i, name, repr(f32(float(v)))] for i, name, v in facts.get("control", [])]
    verdict.expect(f"control ports {names} at program 0's values and the settings' defaults", got == wanted, got)
    verdict.expect("one preset, Basic", facts.get("preset") == [[PLUGIN_URI + "/presets/Basic", "Basic"]],
                   facts.get("preset"))
    wanted = [repr(f32(p)) for p in scenario.params]
    got = [repr(f32(float(v))) for _, _, v in facts.get("control after actions", [])][:3]
    verdict.expect(f"parameter values {wanted} after the settings", got == wanted, got)


def check_render(scenario, facts, path, verdict):
    rate, channels = render.read_float_wav(path)
    print(f"Render: {len(channels)} channels at {rate} Hz, {len(channels[0])} frames")
    verdict.expect("two channels, the full range", len(channels) == 2 and len(channels[0]) == scenario.frames,
                   f"{len(channels)} x {len(channels[0])}")
    if len(channels) != 2 or len(channels[0]) != scenario.frames:
        return None
    print(f"What a listener hears ({scenario.summary}), every event at its own sample:")
    for text, claim in scenario.claims:
        verdict.expect(text, *claim(channels[0], EVERY_SAMPLE))
    expected, m = model(scenario)
    for c, got in enumerate(channels):
        wrong = [i for i in range(scenario.frames) if got[i] != expected[i]]
        detail = (f"{len(wrong)} samples differ, first at {wrong[0]}: {got[wrong[0]]!r} instead of "
                  f"{expected[wrong[0]]!r}" if wrong else "")
        verdict.expect(f"output {c + 1} equals the sample-accurate model in all {scenario.frames} samples",
                       not wrong, detail)
    # What the timing changes: render.py's model with each event at the start of its block.
    block = int(facts["block"][0][0])
    at_blocks, _ = model(scenario, block)
    moved = sum(1 for i in range(scenario.frames) if at_blocks[i] != expected[i])
    print(f"  (with each event at the start of its {block}-frame block, {moved} samples would differ)")
    return m


def check_reopened(scenario, m, frames, facts, path, verdict):
    print("The session saved, closed and opened again:")
    verdict.expect("the plug-in is back behind the driver",
                   facts.get("reopened chain") == [["Vornelio Test Driver,VornelioVSTi"]],
                   facts.get("reopened chain"))
    wanted = [repr(f32(p)) for p in scenario.params]
    got = [repr(f32(float(v))) for _, _, v in facts.get("control after reopening", [])][:3]
    verdict.expect(f"parameter values {wanted} restored", got == wanted, got)
    rate, channels = render.read_float_wav(path)
    verdict.expect(f"two channels of {frames} frames", len(channels) == 2 and len(channels[0]) == frames,
                   f"{len(channels)} x {len(channels[0])}")
    if len(channels) != 2 or len(channels[0]) != frames:
        return
    for c, got in enumerate(channels):
        ok, where = plays_on(got, m)
        verdict.expect(f"output {c + 1} is the model's last loop playing on" + (f", {where}" if ok else ""), ok,
                       where)


def check(name, export_dir, report_path, scenarios=None, report_checker=None):
    """Judges a render (and its reopened export): the scenarios and the report's check are this
    module's unless a caller for another format gives its own."""
    scenario, reopen = (scenarios or SCENARIOS)[name]
    verdict = Verdict()
    report = render.read_report(report_path)
    facts = {}
    for row in report:
        facts.setdefault(row[0], []).append(row[1:])
    print("Ardour reported:")
    for row in report:
        print("  " + "|".join(row))
    if "error" in facts:
        verdict.expect("the session was built and exported", False, facts["error"][0][0])
        return 1
    (report_checker or check_report)(scenario, facts, verdict)
    m = check_render(scenario, facts, f"{export_dir}/render.wav", verdict)
    if m is not None and reopen:
        check_reopened(scenario, m, reopen, facts, f"{export_dir}/reopened.wav", verdict)
    return 1 if verdict.failures or m is None else 0


def main(argv, scenarios=None, report_checker=None, doc=__doc__):
    scenarios = scenarios or SCENARIOS
    if len(argv) == 2 and argv[1] == "list":
        for name, (_, reopen) in scenarios.items():
            print(name, reopen)
        return 0
    if len(argv) == 6 and argv[1] == "driver":
        render.write_driver(scenarios[argv[2]][0], argv[3], argv[4], argv[5])
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4], scenarios, report_checker)
    print(doc, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
