#!/usr/bin/env bash
# Qtractor's plug-in scanner reads "CLAP:<path>" lines and answers with one "CLAP|..." line for each plug-in
# of the module's factory: both variants must be there, with their ports, parameters and state.
# Usage: qtractor_clap_scan.sh <module> <work folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

readonly kScanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
need_file "$kScanner"
need_command python3
private_env "$2" "$1"
# A folder of its own for the module, under the name hosts look for.
mkdir -p "$2/clap"
mv "$kPlugin" "$2/clap/VornelioVSTi.clap"
rmdir "$2/vst"
module="$2/clap/VornelioVSTi.clap"

# As in the VST 2 scan, the scanner's exit code is not judged, only the lines it printed (a time-out still
# fails).
status=0
echo "CLAP:$module" | bounded 60 "$kScanner" > "$2/scan.txt" 2>&1 || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    fail "the scanner timed out"
fi
if [ "$status" -ne 0 ]; then
    echo "note: the scanner exited with $status"
fi
python3 "$here/clap_scan_report.py" "$2/scan.txt" "$module"
