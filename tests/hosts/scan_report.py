#!/usr/bin/env python3
"""Judges what a host's plug-in scanner reported about the module.

    scan_report.py ardour   <scanner output>  [--features a,b]
    scan_report.py muse     <scanner xml>     [--features a,b]
    scan_report.py qtractor <scanner output>  [--features a,b]

Prints every field the host reported, then one line per expectation, and exits 1 if any is unmet.
Expectations that need a feature still being built elsewhere (see FEATURES in CMakeLists.txt) are
printed as "not checked" until the feature is switched on.
"""
import argparse
import re
import sys
import xml.etree.ElementTree as ET

NAME = "VornelioVSTi"
VENDOR = "Vornelio"
PRODUCT = "VornelioVSTi Feedback Loop Instrument"
UNIQUE_ID = 0x56726E6C  # 'Vrnl', first character in the most significant byte
PARAMETER_NAMES = ["Feedback", "Loop Mix", "Dry Mix"]


class Verdict:
    def __init__(self, features):
        self.features = features
        self.failures = 0

    def expect(self, what, actual, wanted, feature=None):
        if feature is not None and feature not in self.features:
            print(f"  not checked ({feature} switched off): {what}: {actual!r}, later {wanted!r}")
            return
        ok = actual == wanted
        self.failures += not ok
        print(f"  {'ok  ' if ok else 'FAIL'} {what}: {actual!r}" + ("" if ok else f", wanted {wanted!r}"))


def ardour(text, verdict):
    # <VST2Info id="..." name="..." ...> is the line that counts; the exit code is 0 even without it.
    match = re.search(r"<VST2Info\s([^>]*)>", text)
    if not match:
        print("  FAIL no <VST2Info> line in the scanner's output")
        return 1
    info = dict(re.findall(r'(\w+)="([^"]*)"', match.group(1)))
    print("Ardour reported: " + " ".join(f'{k}="{v}"' for k, v in info.items()))
    wanted = {
        "id": str(UNIQUE_ID),
        "name": NAME,
        "creator": VENDOR,
        "category": "Instrument",
        "n_inputs": "1",
        "n_outputs": "2",
        "n_midi_inputs": "1",
        "n_midi_outputs": "0",
        "is_instrument": "1",
        "can_process_replace": "1",
        "has_editor": "0",
    }
    for key, value in wanted.items():
        verdict.expect(key, info.get(key), value)
    return 0


def muse(text, verdict):
    root = ET.fromstring(text)
    plugins = root.findall("plugin")
    if len(plugins) != 1:
        print(f"  FAIL the scanner listed {len(plugins)} plug-ins, wanted 1")
        return 1
    plugin = plugins[0]
    fields = {child.tag: (child.text or "").strip() for child in plugin if child.tag != "port"}
    ports = [(p.get("idx"), p.get("type"), p.get("name")) for p in plugin.findall("port")]
    print(f"MusE reported: label={plugin.get('label')!r} " + " ".join(f"{k}={v!r}" for k, v in fields.items()))
    print("  ports (idx, type, name): " + ", ".join(f"({i}, {t}, {n!r})" for i, t, n in ports))
    verdict.expect("label", plugin.get("label"), NAME)
    verdict.expect("name", fields.get("name"), NAME)
    verdict.expect("description (product)", fields.get("description"), PRODUCT)
    verdict.expect("maker", fields.get("maker"), VENDOR)
    verdict.expect("uniqueID", fields.get("uniqueID"), str(UNIQUE_ID))
    verdict.expect("inports", fields.get("inports"), "1")
    verdict.expect("outports", fields.get("outports"), "2")
    verdict.expect("ctlInports", fields.get("ctlInports"), "3")
    # MusE numbers the audio ports first and the parameters after them; type 10 is a control input.
    controls = [name for _, kind, name in ports if kind == "10"]
    verdict.expect("parameter names", controls, PARAMETER_NAMES, feature="programs")
    return 0


def qtractor(text, verdict):
    # VST|name|audio in:out|MIDI in:out|controls in:out|flags|path|index|unique ID
    lines = [line for line in text.splitlines() if line.startswith("VST|")]
    if len(lines) != 1:
        print(f"  FAIL {len(lines)} lines start with 'VST|', wanted 1")
        return 1
    fields = lines[0].split("|")
    print("Qtractor reported: " + lines[0])
    if len(fields) < 9:
        print(f"  FAIL {len(fields)} fields, wanted 9")
        return 1
    verdict.expect("name", fields[1], NAME)
    verdict.expect("audio in:out", fields[2], "1:2")
    verdict.expect("MIDI in:out", fields[3], "1:0")
    verdict.expect("parameters in:out", fields[4], "3:0")
    verdict.expect("editor", "GUI" in fields[5].split(","), False)
    verdict.expect("unique ID", int(fields[8], 16), UNIQUE_ID)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host", choices=["ardour", "muse", "qtractor"])
    parser.add_argument("output")
    parser.add_argument("--features", default="")
    args = parser.parse_args()
    verdict = Verdict({f for f in args.features.split(",") if f})
    with open(args.output, encoding="utf-8", errors="replace") as f:
        text = f.read()
    broken = {"ardour": ardour, "muse": muse, "qtractor": qtractor}[args.host](text, verdict)
    return 1 if broken or verdict.failures else 0


if __name__ == "__main__":
    sys.exit(main())
