#!/usr/bin/env bash
# Renders one scenario of render.py in Ardour 7 without a display: a headless session with the Dummy
# backend, a MIDI track with the Lua driver and the instrument, and an offline export to a float WAV,
# which render.py then compares with what a listener must hear.
# Usage: ardour_render.sh <module> <work folder> <scenario>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

readonly kScanner=/usr/lib/ardour7/ardour-vst-scanner
readonly kExportPresetId=5c1f0e2a-7b7d-4f4e-9c39-6a1e9d3b2f10
module=$1 work=$2 scenario=$3
need_file "$kScanner"
need_command ardour7-lua
need_command python3
feature=$(python3 "$here/render.py" list | awk -v s="$scenario" '$1 == s { print $2 }')
[ -n "$feature" ] || fail "no scenario $scenario in render.py"
if [ "$feature" != "-" ] && ! feature_on "$feature"; then
    skip "scenario $scenario needs '$feature', which is switched off"
fi
private_env "$work" "$module"

# The Lua tool never scans by itself: it lists only plug-ins whose folder is in LXVST_PATH (which
# replaces the default folders) and whose cache entry is strictly newer, to the second, than the
# module. The scanner stamps the cache with the module's own time, so the copy is back-dated after.
LD_LIBRARY_PATH=/usr/lib/ardour7 bounded 60 "$kScanner" -f "$kPlugin" > "$work/scan.txt" 2>&1 ||
    fail "the scanner failed or timed out: $(cat "$work/scan.txt")"
ls "$HOME"/.cache/ardour7/vst/*.v2i > /dev/null 2>&1 || fail "the scanner wrote no cache: $(cat "$work/scan.txt")"
touch -d "@$(($(date +%s) - 10))" "$kPlugin"
export LXVST_PATH="$work/vst"

# Ardour finds the driver by its name among the scripts of the private configuration, and reads them
# once, when the session is created.
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CONFIG_HOME/ardour7/export" "$work/export"
python3 "$here/render.py" driver "$scenario" "$here/ardour_driver.lua" \
    "$XDG_CONFIG_HOME/ardour7/scripts/vornelio_test_driver.lua" "$work/scenario.lua"
write_float_export_preset "$XDG_CONFIG_HOME" "$work/export" "$kExportPresetId"

# Each run starts from a new session and an empty export folder.
fresh_session() {
    rm -rf "$work/session" "$work/report.txt"
    rm -f "$work/export"/*.wav
}
status=0
run_host_retrying "$work/ardour.log" fresh_session bounded 300 ardour7-lua "$here/ardour_session.lua" \
    "$work/session" "$work/scenario.lua" "$work/report.txt" "$work/export" "$kExportPresetId" || status=$?
if [ "$status" -ne 0 ] || [ ! -f "$work/export/render.wav" ]; then
    tail -n 30 "$work/ardour.log"
    [ -f "$work/report.txt" ] && cat "$work/report.txt"
    fail "ardour7-lua exited with $status (124: timed out) and no render"
fi
bounded 120 python3 "$here/render.py" check "$scenario" "$work/export/render.wav" "$work/report.txt"
