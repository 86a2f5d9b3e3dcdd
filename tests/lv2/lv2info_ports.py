#!/usr/bin/env python3
"""Judges what lv2info printed for one plug-in of the bundle against what the plug-in must declare.

    lv2info_ports.py <mono|stereo> <lv2info output>

lv2info lists a port's types in no fixed order, so they are compared as sets.
"""
import re
import sys

LV2 = "http://lv2plug.in/ns/lv2core#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
AUDIO_IN = {LV2 + "AudioPort", LV2 + "InputPort"}
AUDIO_OUT = {LV2 + "AudioPort", LV2 + "OutputPort"}
CONTROL_IN = {LV2 + "ControlPort", LV2 + "InputPort"}


def expected(variant):
    inputs = [("in_1", "Input 1")] + ([("in_2", "Input 2")] if variant == "stereo" else [])
    ports = [(AUDIO_IN, s, n, None) for s, n in inputs]
    ports += [(AUDIO_OUT, "out_1", "Output 1", None), (AUDIO_OUT, "out_2", "Output 2", None),
              ({ATOM + "AtomPort", LV2 + "InputPort"}, "midi_in", "MIDI In", None),
              ({ATOM + "AtomPort", LV2 + "OutputPort"}, "notify", "Notifications", None),
              (CONTROL_IN, "feedback", "Feedback", (0.0, 1.0, 0.95)),
              (CONTROL_IN, "loop_mix", "Loop Mix", (0.0, 1.0, 1.0)),
              (CONTROL_IN, "dry_mix", "Dry Mix", (0.0, 1.0, 0.0)),
              (CONTROL_IN, "length_in", "Length in", (0.0, 1.0, 0.0)),
              (CONTROL_IN, "control_channel", "Control channel", (0.0, 16.0, 0.0)),
              (CONTROL_IN, "free_length", "Free length", (0.0, 1.0, 0.0))]
    name = "VornelioVSTi Stereo" if variant == "stereo" else "VornelioVSTi"
    return name, ports


def parse(text):
    header, _, rest = text.partition("\n\tPort 0:")
    fields = dict(re.findall(r"^\t(\w[\w ]*?):\s+(.*)$", header, re.M))
    ports = []
    for block in re.split(r"\n\tPort \d+:", "\n\tPort 0:" + rest)[1:]:
        port = {"types": set()}
        key = None
        for line in block.splitlines():
            m = re.match(r"^\t\t(\w[\w ]*):\s*(.*)$", line)
            if m:
                key, value = m.groups()
                port[key] = value
                if key == "Type":
                    port["types"].add(value)
            elif key == "Type" and line.strip():
                port["types"].add(line.strip())
        ports.append(port)
    return fields, ports


def main(variant, path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    fields, ports = parse(text)
    name, wanted = expected(variant)
    problems = []
    checks = [("Name", name), ("Class", "Delay Plugin"), ("Required Features", "http://lv2plug.in/ns/ext/urid#map"),
              ("Extension Data", "http://lv2plug.in/ns/ext/state#interface")]
    for key, value in checks:
        if fields.get(key) != value:
            problems.append(f"{key}: {fields.get(key)!r}, wanted {value!r}")
    if "hardRTCapable" in text:
        problems.append("declares lv2:hardRTCapable")
    if not re.search(r"Presets:\s*\n\s+Basic\s*$", text, re.M):
        problems.append("no preset Basic")
    ui = (r"^\tUIs:\s*\n\t\thttps://vornelio\.example/plugins/VornelioVSTi/ui\n"
          r"\t\t\tClass:\s+http://lv2plug\.in/ns/extensions/ui#X11UI\n"
          r"\t\t\tBinary:\s+file://\S+/VornelioVSTi_ui\.so\n")
    if not re.search(ui, text, re.M):
        problems.append("the editor is not listed as the one X11 UI in VornelioVSTi_ui.so")
    if len(ports) != len(wanted):
        problems.append(f"{len(ports)} ports, wanted {len(wanted)}")
    for i, (port, (types, symbol, label, ranged)) in enumerate(zip(ports, wanted)):
        got = (port["types"], port.get("Symbol"), port.get("Name"))
        if got != (types, symbol, label):
            problems.append(f"port {i}: {got}, wanted {(types, symbol, label)}")
        if ranged:
            values = tuple(float(port.get(k, "nan")) for k in ("Minimum", "Maximum", "Default"))
            if values != ranged:
                problems.append(f"port {i} range {values}, wanted {ranged}")
        elif any(k in port for k in ("Minimum", "Maximum", "Default")):
            problems.append(f"port {i} has a range")
    for p in problems:
        print("FAIL:", p)
    print(f"lv2info {variant}: {len(ports)} ports as declared" if not problems else "")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]) if len(sys.argv) == 3 else 2)
