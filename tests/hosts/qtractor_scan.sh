#!/usr/bin/env bash
# Qtractor's plug-in scanner reads "VST:<path>" lines and answers each with one "VST|..." line.
# Usage: qtractor_scan.sh <module> <work folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

readonly kScanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
need_file "$kScanner"
need_command python3
private_env "$2" "$1"

# One module per process: the scanner may crash at exit after some plug-ins, so its exit code is not
# judged, only the line that it printed (a time-out still fails).
status=0
echo "VST:$kPlugin" | bounded 60 "$kScanner" > "$2/scan.txt" 2>&1 || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    fail "the scanner timed out"
fi
if [ "$status" -ne 0 ]; then
    echo "note: the scanner exited with $status"
fi
python3 "$here/scan_report.py" qtractor "$2/scan.txt" --features "${VORNELIO_HOST_FEATURES:-}"
