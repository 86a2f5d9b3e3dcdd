#!/usr/bin/env bash
# Renders one scenario of vst3_render.py in Ardour 7 without a display, through the VST 3 plug-in: the
# bundle in a private ~/.vst3, Ardour's scanner run on it first to fill the cache (the headless Lua
# tool never scans), then a session with the Dummy backend, a MIDI track with the Lua driver and the
# plug-in, and an offline export to a float WAV (and, for scenarios that reopen the session, a second
# export after saving, closing and opening it again), which vst3_render.py compares with the
# sample-accurate model.
# Usage: ardour_vst3_render.sh <bundle folder> <work folder> <scenario>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

readonly kScanner=/usr/lib/ardour7/ardour-vst3-scanner
readonly kExportPresetId=5c1f0e2a-7b7d-4f4e-9c39-6a1e9d3b2f10
readonly kClassId=56726E6C565354334C6F6F7000000001
bundle=$1 work=$2 scenario=$3
need_file "$kScanner"
need_command ardour7-lua
need_command python3
[ -d "$bundle/Contents" ] || fail "no VST 3 bundle at $bundle"
reopen=$(python3 "$here/vst3_render.py" list | awk -v s="$scenario" '$1 == s { print $2 }')
[ -n "$reopen" ] || fail "no scenario $scenario in vst3_render.py"

# A private home with the bundle in its ~/.vst3, one of the folders Ardour reads, and no display.
rm -rf "$work"
mkdir -p "$work/home/.vst3" "$work/export"
cp -r "$bundle" "$work/home/.vst3/"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR

LD_LIBRARY_PATH=/usr/lib/ardour7 bounded 60 "$kScanner" -v -f "$HOME/.vst3/VornelioVSTi.vst3" > "$work/scan.txt" 2>&1 ||
    fail "the scanner failed or timed out: $(cat "$work/scan.txt")"
ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i > /dev/null 2>&1 || fail "the scanner wrote no cache: $(cat "$work/scan.txt")"
grep -q "uid=\"$kClassId\"" "$XDG_CACHE_HOME"/ardour7/vst/*.v3i || fail "the cache lists another class: $(cat "$work/scan.txt")"
# Ardour takes a cache entry only when it is strictly newer, to the second, than the module, and the
# scanner stamps it with the module's own time: the module is back-dated after the scan.
touch -d "@$(($(date +%s) - 10))" "$HOME/.vst3/VornelioVSTi.vst3/Contents/"*/VornelioVSTi.so

# Ardour finds the driver by its name among the scripts of the private configuration.
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CONFIG_HOME/ardour7/export"
python3 "$here/vst3_render.py" driver "$scenario" "$here/ardour_driver.lua" \
    "$XDG_CONFIG_HOME/ardour7/scripts/vornelio_test_driver.lua" "$work/scenario.lua"
write_float_export_preset "$XDG_CONFIG_HOME" "$work/export" "$kExportPresetId"

# Each run starts from a new session and an empty export folder.
fresh_session() {
    rm -rf "$work/session" "$work/report.txt"
    rm -f "$work/export"/*.wav
}
status=0
run_host_retrying "$work/ardour.log" fresh_session bounded 300 ardour7-lua "$here/ardour_vst3_session.lua" \
    "$work/session" "$work/scenario.lua" "$work/report.txt" "$work/export" "$kExportPresetId" "$kClassId" \
    "$reopen" || status=$?
if [ "$status" -ne 0 ] || [ ! -f "$work/export/render.wav" ]; then
    tail -n 30 "$work/ardour.log"
    [ -f "$work/report.txt" ] && cat "$work/report.txt"
    fail "ardour7-lua exited with $status (124: timed out) and no render"
fi
bounded 120 python3 "$here/vst3_render.py" check "$scenario" "$work/export" "$work/report.txt"
