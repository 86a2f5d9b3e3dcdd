#!/usr/bin/env bash
# MusE's plug-in scanner loads the module as a native VST (type 16) and writes what it found as XML.
# Usage: muse_scan.sh <module> <work folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

need_command muse_plugin_scan
need_command python3
private_env "$2" "$1"

# The scanner only writes into an output file that already exists.
out="$2/scan.xml"
: > "$out"
bounded 60 muse_plugin_scan -t 16 -f "$kPlugin" -o "$out" -p > "$2/scan.log" 2>&1 ||
    fail "the scanner failed or timed out: $(cat "$2/scan.log")"
# A module that it cannot use gives an entry of type 32768 (or none at all), also with exit code 0.
if grep -q "<type>32768</type>" "$out"; then
    fail "MusE did not recognise the module: $(cat "$out")"
fi
python3 "$here/scan_report.py" muse "$out" --features "${VORNELIO_HOST_FEATURES:-}"
