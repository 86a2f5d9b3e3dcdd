#!/usr/bin/env bash
# Renders one scenario of lv2_render.py in Ardour 7 without a display, through the LV2 plug-in: a
# headless session with the Dummy backend, a MIDI track with the Lua driver and the mono plug-in, an
# offline export to a float WAV (and, for scenarios that reopen the session, a second export after
# saving, closing and opening it again), which lv2_render.py then compares with the sample-accurate model.
# Usage: ardour_lv2_render.sh <bundle folder> <work folder> <scenario>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

readonly kExportPresetId=5c1f0e2a-7b7d-4f4e-9c39-6a1e9d3b2f10
readonly kPluginUri=https://vornelio.example/plugins/VornelioVSTi/mono
bundle=$1 work=$2 scenario=$3
need_command ardour7-lua
need_command python3
[ -f "$bundle/manifest.ttl" ] || fail "no LV2 bundle at $bundle"
reopen=$(python3 "$here/lv2_render.py" list | awk -v s="$scenario" '$1 == s { print $2 }')
[ -n "$reopen" ] || fail "no scenario $scenario in lv2_render.py"

# A private home, no display, and a copy of the bundle in a folder of its own. Ardour reads LV2 bundles
# through lilv, from LV2_PATH, which replaces the default folders; the system's folder brings LV2's own
# vocabularies (plug-in classes, units).
rm -rf "$work"
mkdir -p "$work/home" "$work/lv2" "$work/export"
cp -r "$bundle" "$work/lv2/"
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR
export LV2_PATH="$work/lv2:/usr/lib/lv2"

# Ardour finds the driver by its name among the scripts of the private configuration.
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CONFIG_HOME/ardour7/export"
python3 "$here/lv2_render.py" driver "$scenario" "$here/ardour_driver.lua" \
    "$XDG_CONFIG_HOME/ardour7/scripts/vornelio_test_driver.lua" "$work/scenario.lua"
write_float_export_preset "$XDG_CONFIG_HOME" "$work/export" "$kExportPresetId"

# Each run starts from a new session and an empty export folder.
fresh_session() {
    rm -rf "$work/session" "$work/report.txt"
    rm -f "$work/export"/*.wav
}
status=0
run_host_retrying "$work/ardour.log" fresh_session bounded 400 ardour7-lua "$here/ardour_lv2_session.lua" \
    "$work/session" "$work/scenario.lua" "$work/report.txt" "$work/export" "$kExportPresetId" "$kPluginUri" \
    "$reopen" || status=$?
if [ "$status" -ne 0 ] || [ ! -f "$work/export/render.wav" ]; then
    tail -n 30 "$work/ardour.log"
    [ -f "$work/report.txt" ] && cat "$work/report.txt"
    fail "ardour7-lua exited with $status (124: timed out) and no render"
fi
if [ "$reopen" -gt 0 ]; then
    echo "The loop saved with the session: $(find "$work/session/plugins" -name loop.vrnl -printf '%P (%s bytes) ')"
fi
bounded 120 python3 "$here/lv2_render.py" check "$scenario" "$work/export" "$work/report.txt"
