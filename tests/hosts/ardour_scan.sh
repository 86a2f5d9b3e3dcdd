#!/usr/bin/env bash
# Ardour 7's plug-in scanner loads the module and prints a <VST2Info> line with what it found.
# Usage: ardour_scan.sh <module> <work folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

readonly kScanner=/usr/lib/ardour7/ardour-vst-scanner
need_file "$kScanner"
need_command python3
private_env "$2" "$1"

# The scanner's exit code is 0 even when it finds no plug-in, so only its output is judged.
LD_LIBRARY_PATH=/usr/lib/ardour7 bounded 60 "$kScanner" -v -f "$kPlugin" > "$2/scan.txt" 2>&1 ||
    fail "the scanner failed or timed out: $(cat "$2/scan.txt")"
python3 "$here/scan_report.py" ardour "$2/scan.txt" --features "${VORNELIO_HOST_FEATURES:-}"
