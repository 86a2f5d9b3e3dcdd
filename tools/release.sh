#!/usr/bin/env bash
# The release downloads, in dist/: VornelioVSTi-VERSION-windows.zip, VornelioVSTi-VERSION-linux-x86_64.tar.gz
# and vornelio_VERSION_amd64.deb. Builds the plug-ins and tools from the presets release (build/), win64
# (build-win64/) and win32 (build-win32/), then CPack installs the three trees into one staging folder and
# packaging/assemble.sh makes the archives (cmake/Packaging.cmake says what goes where). Two runs from
# one commit give the same bytes: every time in the archives is that of the commit.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/ensure-packages.sh g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix dpkg-dev zip gzip
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

# Only the files that ship are built; after the test command's Windows stage those trees are up to date.
build() {
    local preset=$1
    shift
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --parallel "${VORNELIO_JOBS:-$(nproc)}" --target "$@"
}
# The configure steps spend most of their time probing the compilers, so the three run side by side.
build release VornelioVSTi VornelioVSTi_vst3 VornelioVSTi_clap VornelioVSTi_lv2 VornelioVSTi_lv2_ui vornelio-render \
    vornelio-live &
pids=($!)
build win64 VornelioVSTi VornelioVSTi_vst3 VornelioVSTi_clap &
pids+=($!)
build win32 VornelioVSTi &
pids+=($!)
built=0
for pid in "${pids[@]}"; do wait "$pid" || built=1; done
[ "$built" -eq 0 ] || { echo "release.sh: a build failed" >&2; exit 1; }

here=$PWD
rm -rf build/cpack
mkdir -p dist
rm -f dist/VornelioVSTi-*-windows.zip dist/VornelioVSTi-*-linux-x86_64.tar.gz dist/vornelio_*_*.deb
(cd build && cpack --config CPackConfig.cmake -D "CPACK_INSTALL_CMAKE_PROJECTS=$here/build;VornelioVSTi;release;/linux;$here/build-win64;VornelioVSTi;release;/windows;$here/build-win32;VornelioVSTi;release;/windows")
