# Shared by the host checks (sourced, not run). Every host runs without a display, with a private HOME
# so that nothing from the user's own set-up (plug-in caches, preferences, scripts) takes part, and under
# a time limit so that a host that hangs cannot stall the test run.

readonly kSkipCode=77 # CTest SKIP_RETURN_CODE of every host check

skip() {
    echo "SKIP: $*"
    exit "$kSkipCode"
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need_file() { [ -e "$1" ] || skip "$1 is not installed (tools/ci/install-hosts.sh installs it)"; }
need_command() { command -v "$1" > /dev/null || skip "$1 is not installed (tools/ci/install-hosts.sh installs it)"; }

# Whether the checks of a feature are switched on: the CMake options in tests/hosts/CMakeLists.txt, on by
# default, pass the features as VORNELIO_HOST_FEATURES, separated by commas.
feature_on() { [[ ",${VORNELIO_HOST_FEATURES:-}," == *",$1,"* ]]; }

# Makes $1 an empty work folder with a private home and points the environment at it. A copy of the
# module goes into $1/vst, so that hosts see exactly one plug-in in a folder of its own.
private_env() {
    local work=$1 module=$2
    [ -f "$module" ] || fail "no plug-in module at $module"
    rm -rf "$work"
    mkdir -p "$work/home" "$work/vst"
    cp "$module" "$work/vst/VornelioVSTi.so"
    export HOME="$work/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
    unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR
    kPlugin="$work/vst/VornelioVSTi.so"
}

# Runs a host tool with a time limit; a tool that ignores the polite signal is killed 5 s later.
bounded() {
    local seconds=$1
    shift
    timeout --kill-after=5 "$seconds" "$@"
}

# Runs a host tool ("$@", with its time limit) into the log $1, after the caller's function $2 has
# cleared what an earlier run left. Ardour's Lua interpreter now and then dies of its own heap checks
# at the end of a session on a busy machine (the engine thread takes an export's graph apart while the
# session closes, and the same objects are freed twice): a run that died of SIGABRT or SIGSEGV is tried
# again, up to three runs in all, each with a notice on stderr. Any other failure, and the third run's,
# counts as it is; a plug-in that crashes the host every time still fails.
run_host_retrying() {
    local log=$1 reset=$2
    shift 2
    local status tries=0
    while :; do
        "$reset"
        status=0
        "$@" > "$log" 2>&1 || status=$?
        tries=$((tries + 1))
        if { [ "$status" -ne 134 ] && [ "$status" -ne 139 ]; } || [ "$tries" -ge 3 ]; then
            return "$status"
        fi
        echo "NOTE: the host died of signal $((status - 128)) in run $tries, trying again; it said:" \
            "$(tail -n 2 "$log" | tr '\n' ' ')" >&2
    done
}

# Ardour's export preset for the render checks: its own "BWAV 32float Export" format (float samples, no
# dither, no normalising) into the folder $2, written into the private configuration $1 under id $3.
write_float_export_preset() {
    local config=$1 folder=$2 id=$3
    grep -q 20b4ab09-6452-4cb3-bd66-b921cdbd2942 "/usr/share/ardour7/export/BWAV 32float Export.format" ||
        fail "Ardour's 32-bit float export format is missing"
    mkdir -p "$config/ardour7/export" "$folder"
    cat > "$config/ardour7/export/vornelio-float.preset" << PRESET
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$id" name="VornelioVSTi tests: 32-bit float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path="$folder"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
PRESET
}
