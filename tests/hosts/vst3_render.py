#!/usr/bin/env python3
"""Performances for Ardour to render through the VST 3 plug-in, and what a listener must hear in them.

    vst3_render.py list
    vst3_render.py driver <scenario> <driver template> <driver out> <scenario.lua out>
    vst3_render.py check  <scenario> <export folder> <report>

The performances, the Lua driver and the model of the instrument are render.py's. Ardour hands a VST 3
plug-in its notes as events and its controllers 64 and 127, through the plug-in's MIDI mapping, as
parameter changes, each at its own sample, and the plug-in plays every one there: the model is
lv2_render.py's, with every MIDI event at its own sample, counting musical time as the LV2 plug-in does
(seconds of the session's rate, the pedal from 64). A scenario may also reopen the session: Ardour
saves it with the plug-in's state, closes it, opens it again without the driver and exports the loop as
the session brought it back, which must be the model's last loop playing on.
"""
import sys

import lv2_render
import render
from render import PARAMETER_NAMES, INITIAL_PARAMS, Verdict, f32

CLASS_ID = "56726E6C565354334C6F6F7000000001"
AUTOMATABLE_SETTINGS = ["Length in", "Control channel"]
# Each scenario with the frames to export after reopening the session (0: not reopened). The bars
# scenarios are lv2_render.py's: Length in at Bars under a tempo map, which reaches the plug-in as the
# process context's tempo in quarter notes a minute (140 eighths a minute in 7/8: 70 quarter notes, 3 s
# a bar) and its time signature.
SCENARIOS = {"loop": (render.loop, 400000), "transforms": (render.transforms, 0),
             "bars": (lv2_render.bars, 0), "bars78": (lv2_render.bars78, 0)}


def check_report(scenario, facts, verdict):
    verdict.expect("session rate 48000", facts.get("rate") == [[str(scenario.rate)]], facts.get("rate"))
    verdict.expect("driver, then plug-in", facts.get("chain") == [["Vornelio Test Driver,VornelioVSTi"]],
                   facts.get("chain"))
    streams = [row[:3] for row in facts.get("streams", [])]
    verdict.expect("plug-in fed with 1 audio and 1 MIDI channel, giving 2 audio channels",
                   streams == [["1", "1", "2"]], facts.get("streams"))
    # Ardour lists the parameters a host may automate: the three values, Length in and Control channel.
    # Free length is not offered for automation, and the controllers' hidden parameters are not for it.
    verdict.expect(f"plug-in VornelioVSTi by Vornelio, class {CLASS_ID}, 5 parameters",
                   facts.get("plugin") == [["VornelioVSTi", "Vornelio", CLASS_ID, "5"]], facts.get("plugin"))
    names, values = PARAMETER_NAMES + AUTOMATABLE_SETTINGS, list(INITIAL_PARAMS) + [0, 0]
    wanted = [[str(i), name, repr(f32(v))] for i, (name, v) in enumerate(zip(names, values))]
    got = [[i, name, repr(f32(float(v)))] for i, name, v in facts.get("parameter", [])]
    verdict.expect(f"parameters {names} at their first values", got == wanted, got)
    if scenario.actions:
        for _, index, value in scenario.actions:
            values[index] = value
        wanted = [repr(f32(v)) for v in values]
        got = [repr(f32(float(v))) for _, _, v in facts.get("parameter after actions", [])]
        verdict.expect(f"parameters {wanted} after the settings", got == wanted, got)
    if getattr(scenario, "tempo", None):
        quarters = scenario.tempo[0] * 4 / scenario.tempo[1]
        got = [float(row[0]) for row in facts.get("tempo", [])]
        verdict.expect(f"a tempo map of {quarters} quarter notes a minute", got == [quarters], got)


if __name__ == "__main__":
    sys.exit(lv2_render.main(sys.argv, SCENARIOS, check_report, __doc__))
