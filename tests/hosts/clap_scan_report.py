#!/usr/bin/env python3
"""Judges what Qtractor's scanner reported about the CLAP module.

    clap_scan_report.py <scanner output> <module path>

Prints each CLAP line, then one line per expectation, and exits 1 if any is unmet.
"""
import sys

# CLAP|name|audio in:out|MIDI in:out|parameters in:out|flags|path|index|unique ID
VARIANTS = [
    {"name": "VornelioVSTi", "audio in:out": "1:2"},
    {"name": "VornelioVSTi Stereo", "audio in:out": "2:2"},
]


def main():
    output, path = sys.argv[1], sys.argv[2]
    with open(output, encoding="utf-8", errors="replace") as f:
        lines = [line.rstrip("\n") for line in f if line.startswith("CLAP|")]
    for line in lines:
        print("Qtractor reported: " + line)
    if len(lines) != len(VARIANTS):
        print(f"  FAIL {len(lines)} lines start with 'CLAP|', wanted {len(VARIANTS)}")
        return 1
    failures = 0
    ids = set()

    def expect(what, actual, wanted):
        nonlocal failures
        ok = actual == wanted
        failures += not ok
        print(f"  {'ok  ' if ok else 'FAIL'} {what}: {actual!r}" + ("" if ok else f", wanted {wanted!r}"))

    for index, (line, variant) in enumerate(zip(lines, VARIANTS)):
        fields = line.split("|")
        if len(fields) < 9:
            print(f"  FAIL {len(fields)} fields, wanted 9")
            return 1
        flags = fields[5].split(",")
        expect("name", fields[1], variant["name"])
        expect("audio in:out", fields[2], variant["audio in:out"])
        expect("MIDI in:out", fields[3], "1:0")
        expect("parameters in:out", fields[4], "6:0")
        expect("editor", "GUI" in flags, False)
        expect("state (EXT)", "EXT" in flags, True)
        expect("real-time (RT)", "RT" in flags, True)
        expect("path", fields[6], path)
        expect("index", fields[7], str(index))
        ids.add(fields[8])
    expect("distinct unique IDs", len(ids), len(VARIANTS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
