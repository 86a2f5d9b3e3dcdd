#!/usr/bin/env bash
# The release downloads as a musician gets them, after tools/release.sh:
# - each archive holds exactly the files listed here;
# - the Windows files inside the ZIP export only their entry points and import only system DLLs, and the
#   VST 2 DLLs unpacked from it load under Wine and say what the Linux module says;
# - the tarball's install script puts every format where hosts look in a home folder, lv2ls and the
#   render tool find the plug-ins there, and its uninstall script removes every file it put;
# - the Debian package passes lintian without errors; unpacked into a throw-away root, lv2ls and the
#   render tool find the plug-ins there; installed into a root of its own with dpkg and purged again, it
#   leaves nothing behind.
# Usage: check-archives.sh DIST-FOLDER VERSION. Needs mingw-w64, wine, lintian, unzip, lilv-utils.
set -euo pipefail
dist=$(cd "$1" && pwd)
version=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
zip_file=$dist/VornelioVSTi-$version-windows.zip
tar_name=VornelioVSTi-$version-linux-x86_64
tar_file=$dist/$tar_name.tar.gz
deb_file=$dist/vornelio_${version}_$(dpkg --print-architecture).deb
work=$(mktemp -d "${TMPDIR:-/tmp}/vornelio-release-check.XXXXXX")
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

cleanup() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

for f in "$zip_file" "$tar_file" "$deb_file"; do
    [ -f "$f" ] || { echo "FAIL: $f is missing: run tools/release.sh first" >&2; exit 1; }
done

# Compares an archive's member list with the expected one; both sorted.
same_files() {
    local what=$1 expected=$2 found=$3
    if [ "$(sort <<<"$expected")" = "$(sort <<<"$found")" ]; then
        pass "$what holds exactly the files listed"
    else
        fail "$what: members differ from the list (< expected, > found):"
        diff <(sort <<<"$expected") <(sort <<<"$found") >&2 || true
    fi
}

# --- the Windows ZIP
same_files "the ZIP" "INSTALL.txt
LICENSE.txt
NOTICES.txt
clap/VornelioVSTi.clap
vst3/VornelioVSTi.vst3/Contents/x86_64-win/VornelioVSTi.vst3
win32/VornelioVSTi.dll
win64/VornelioVSTi.dll" "$(unzip -Z1 "$zip_file")"

mkdir "$work/zip"
unzip -q "$zip_file" -d "$work/zip" || fail "the ZIP does not unpack"
check_dll=$source_dir/tests/host/check-dll.sh
sh "$check_dll" x86_64-w64-mingw32-objdump "$work/zip/win64/VornelioVSTi.dll" x86-64 main code &&
    pass "win64/VornelioVSTi.dll exports only main" || fail "win64/VornelioVSTi.dll's tables"
sh "$check_dll" i686-w64-mingw32-objdump "$work/zip/win32/VornelioVSTi.dll" i386 main code &&
    pass "win32/VornelioVSTi.dll exports only main" || fail "win32/VornelioVSTi.dll's tables"
sh "$check_dll" x86_64-w64-mingw32-objdump "$work/zip/clap/VornelioVSTi.clap" x86-64 clap_entry data \
    user32.dll gdi32.dll gdiplus.dll &&
    pass "clap/VornelioVSTi.clap exports only clap_entry" || fail "clap/VornelioVSTi.clap's tables"
sh "$source_dir/tests/vst3/check-exports.sh" "$work/zip/vst3/VornelioVSTi.vst3/Contents/x86_64-win/VornelioVSTi.vst3" \
    x86_64-w64-mingw32-objdump && pass "the VST 3 bundle's DLL exports only its factory and entry calls" ||
    fail "the VST 3 bundle's DLL's tables"

# The same small host, built for Linux and for both Windows targets, loads each VST 2 module.
loader=$source_dir/tests/release/LoadModule.cpp
flags=(-std=c++20 -O1 -Wall -Wextra -Werror "-I$source_dir/src/vst/include")
g++ "${flags[@]}" "$loader" -o "$work/load" -ldl
x86_64-w64-mingw32-g++-posix "${flags[@]}" -static "$loader" -o "$work/load64.exe"
i686-w64-mingw32-g++-posix "${flags[@]}" -msse2 -mfpmath=sse -static "$loader" -o "$work/load32.exe"

# --- the Linux tarball
same_files "the tarball" "$(printf "$tar_name/%s\n" CHANGELOG.md LICENSE NOTICES README install.sh uninstall.sh \
    bin/vornelio-render bin/vornelio-live vst/VornelioVSTi.so clap/VornelioVSTi.clap \
    vst3/VornelioVSTi.vst3/Contents/x86_64-linux/VornelioVSTi.so \
    lv2/VornelioVSTi.lv2/VornelioVSTi.so lv2/VornelioVSTi.lv2/VornelioVSTi.ttl \
    lv2/VornelioVSTi.lv2/VornelioVSTi_ui.so lv2/VornelioVSTi.lv2/ui.ttl \
    lv2/VornelioVSTi.lv2/manifest.ttl lv2/VornelioVSTi.lv2/presets.ttl \
    man/man1/vornelio-render.1 man/man1/vornelio-live.1)" "$(tar tzf "$tar_file" | grep -v '/$')"

tar xzf "$tar_file" -C "$work"
linux_says=$("$work/load" "$work/$tar_name/vst/VornelioVSTi.so") || fail "the tarball's VST 2 module: $linux_says"
echo "   Linux module: $linux_says"

WINEPREFIX=$work/wine
mkdir -p "$WINEPREFIX"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES=winedbg.exe=d
unset DISPLAY
wineserver -p
wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "wineboot"; }
for arch in 64 32; do
    says=$(wine "$work/load$arch.exe" "$work/zip/win$arch/VornelioVSTi.dll" 2>"$work/wine$arch.log" | tr -d '\r') ||
        fail "win$arch/VornelioVSTi.dll from the ZIP does not load under Wine: $(cat "$work/wine$arch.log")"
    if [ "$says" = "$linux_says" ]; then
        pass "win$arch/VornelioVSTi.dll from the ZIP loads under Wine and says what the Linux module says"
    else
        fail "win$arch/VornelioVSTi.dll under Wine says \"$says\", the Linux module \"$linux_says\""
    fi
done

# Both LV2 plug-ins, as lv2ls lists them along the path given.
lv2_uris="https://vornelio.example/plugins/VornelioVSTi/mono
https://vornelio.example/plugins/VornelioVSTi/stereo"
lv2_found() { LV2_PATH=$1 lv2ls | grep '^https://vornelio.example/' || true; }
# The render tool's summary names the module it found by itself.
render_finds() {
    local tool=$1 module=$2 out=$3
    shift 3
    local summary
    summary=$(env "$@" "$tool" --tail 0.01 -o "$out" 2>&1) || { echo "$summary" >&2; return 1; }
    grep -qF "module   VornelioVSTi ($module)" <<<"$summary" || { echo "$summary" >&2; return 1; }
}

home=$work/home
mkdir -p "$home"
HOME=$home sh "$work/$tar_name/install.sh" >/dev/null || fail "install.sh"
installed=$(cd "$home" && find . -type f | sed 's|^\./||' | sort)
same_files "install.sh's files" ".clap/VornelioVSTi.clap
.local/bin/vornelio-live
.local/bin/vornelio-render
.local/share/man/man1/vornelio-live.1
.local/share/man/man1/vornelio-render.1
.lv2/VornelioVSTi.lv2/VornelioVSTi.so
.lv2/VornelioVSTi.lv2/VornelioVSTi.ttl
.lv2/VornelioVSTi.lv2/VornelioVSTi_ui.so
.lv2/VornelioVSTi.lv2/manifest.ttl
.lv2/VornelioVSTi.lv2/presets.ttl
.lv2/VornelioVSTi.lv2/ui.ttl
.vst/VornelioVSTi.so
.vst3/VornelioVSTi.vst3/Contents/x86_64-linux/VornelioVSTi.so" "$installed"
[ "$(lv2_found "$home/.lv2")" = "$lv2_uris" ] && pass "lv2ls finds both plug-ins in ~/.lv2" ||
    fail "lv2ls in ~/.lv2 finds: $(lv2_found "$home/.lv2")"
render_finds "$home/.local/bin/vornelio-render" "$home/.vst/VornelioVSTi.so" "$work/home.wav" HOME="$home" VST_PATH= &&
    pass "the installed render tool finds the instrument in ~/.vst" || fail "the render tool in ~/.local/bin"
HOME=$home sh "$work/$tar_name/uninstall.sh" >/dev/null || fail "uninstall.sh"
left=$(cd "$home" && find . -type f)
[ -z "$left" ] && pass "uninstall.sh removes every file install.sh put" || fail "uninstall.sh leaves: $left"

# --- the Debian package
same_files "the Debian package" "./usr/bin/vornelio-live
./usr/bin/vornelio-render
./usr/lib/clap/VornelioVSTi.clap
./usr/lib/lv2/VornelioVSTi.lv2/VornelioVSTi.so
./usr/lib/lv2/VornelioVSTi.lv2/VornelioVSTi.ttl
./usr/lib/lv2/VornelioVSTi.lv2/VornelioVSTi_ui.so
./usr/lib/lv2/VornelioVSTi.lv2/manifest.ttl
./usr/lib/lv2/VornelioVSTi.lv2/presets.ttl
./usr/lib/lv2/VornelioVSTi.lv2/ui.ttl
./usr/lib/vst/VornelioVSTi.so
./usr/lib/vst3/VornelioVSTi.vst3/Contents/x86_64-linux/VornelioVSTi.so
./usr/share/doc/vornelio/changelog.gz
./usr/share/doc/vornelio/copyright
./usr/share/man/man1/vornelio-live.1.gz
./usr/share/man/man1/vornelio-render.1.gz" "$(dpkg-deb -c "$deb_file" | awk '$1 !~ /^d/ {print $6}')"

echo "--- lintian"
if lintian --fail-on error "$deb_file" >"$work/lintian.txt" 2>&1; then
    pass "lintian finds no error"
else
    fail "lintian finds errors"
fi
grep -v '^running with root privileges' "$work/lintian.txt" || true
root=$work/root
dpkg-deb -x "$deb_file" "$root"
[ "$(lv2_found "$root/usr/lib/lv2")" = "$lv2_uris" ] && pass "lv2ls finds both plug-ins in the unpacked /usr/lib/lv2" ||
    fail "lv2ls in the unpacked /usr/lib/lv2 finds: $(lv2_found "$root/usr/lib/lv2")"
render_finds "$root/usr/bin/vornelio-render" "$root/usr/lib/vst/VornelioVSTi.so" "$work/root.wav" HOME="$work/empty" \
    VST_PATH="$root/usr/lib/vst" && pass "the unpacked render tool finds the instrument in /usr/lib/vst" ||
    fail "the unpacked render tool"
for f in usr/bin/vornelio-render usr/bin/vornelio-live usr/lib/vst/VornelioVSTi.so usr/lib/clap/VornelioVSTi.clap \
    usr/lib/lv2/VornelioVSTi.lv2/VornelioVSTi.so usr/lib/lv2/VornelioVSTi.lv2/VornelioVSTi_ui.so \
    usr/lib/vst3/VornelioVSTi.vst3/Contents/x86_64-linux/VornelioVSTi.so; do
    if file -b "$root/$f" | grep -q 'not stripped'; then fail "$f is not stripped"; fi
done
[ "$(LV2_PATH= "$work/load" "$root/usr/lib/vst/VornelioVSTi.so")" = "$linux_says" ] ||
    fail "the package's VST 2 module differs from the tarball's"

# dpkg itself, on a root with an admin folder of its own: install, then purge.
dpkg_root=$work/dpkg-root
admin=$dpkg_root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
touch "$admin/status" "$admin/available"
dpkg_in_root=(dpkg --root="$dpkg_root" --admindir="$admin" --force-depends --force-not-root --force-script-chrootless)
"${dpkg_in_root[@]}" -i "$deb_file" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
[ -f "$dpkg_root/usr/lib/vst/VornelioVSTi.so" ] || fail "dpkg -i installed no /usr/lib/vst/VornelioVSTi.so"
"${dpkg_in_root[@]}" --purge vornelio >>"$work/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.log")"
left=$(cd "$dpkg_root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
    -not -path './var/lib/dpkg/*')
[ -z "$left" ] && pass "dpkg --purge leaves nothing behind" || fail "dpkg --purge leaves: $left"

echo
if [ "$failures" -eq 0 ]; then
    echo "Release archives: all checks passed"
else
    echo "Release archives: $failures check(s) FAILED" >&2
    exit 1
fi
