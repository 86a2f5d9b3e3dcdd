#!/usr/bin/env bash
# The Windows modules: cross-builds the 64-bit and the 32-bit DLL with their test suites into build-win64/
# and build-win32/, and the 64-bit CLAP module and VST 3 bundle with their own (the 32-bit build makes
# neither), checks each module's tables natively (main, the data symbol clap_entry, or the VST 3 factory
# with InitDll and ExitDll; no runtime DLLs) and runs the test programs under Wine, on an X server of the
# stage's own (Xvfb) where the editor's window tests make windows and read their pixels back: the VST 3
# test host loads the Win64 bundle there as a Windows host does.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The 32-bit Wine comes from the i386 half of the archive.
bash tools/ensure-packages.sh --with-recommends g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
    googletest wine wine64 wine32:i386 xvfb

# Debian's wine starts the 32-bit loader, which hands 64-bit programs on to wine64: one emulator for both
# (the presets run it through tools/ci/wine-run.sh, which retries the runs that Wine itself fails).
command -v wine >/dev/null

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" --parallel
}
# Both configure steps spend most of their time probing the compilers, so they run side by side.
build win64 &
pid64=$!
build win32 &
pid32=$!
built=0
wait "$pid64" || built=1
wait "$pid32" || built=1
[ "$built" -eq 0 ]

# A private Wine prefix for this run. Its server and first-start set-up run before ctest: started inside
# the first test, Wine's background services keep ctest waiting for ever.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vornelio-wine.XXXXXX")
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winedbg.exe=d  # a crash ends the test instead of printing a debugger dump
xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A display of the stage's own, whatever else runs on the machine: Xvfb picks a free number and writes it
# to the descriptor it is given once it takes connections (here a pipe, which ends empty if Xvfb fails).
# Wine opens it from its first start on.
mkfifo "$WINEPREFIX/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WINEPREFIX/display" >"$WINEPREFIX/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r -t 30 display_number <"$WINEPREFIX/display" || [ -z "$display_number" ]; then
    cat "$WINEPREFIX/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display_number"
# The editor's window test fails rather than skips when it finds no display here.
export VORNELIO_WINE_DISPLAY_REQUIRED=1

wineserver -p
if ! wineboot -i >"$WINEPREFIX/wineboot.log" 2>&1; then
    cat "$WINEPREFIX/wineboot.log" >&2
    exit 1
fi

for preset in win64 win32; do
    echo "--- $preset"
    ctest --preset "$preset" --parallel "$(nproc)"
done
