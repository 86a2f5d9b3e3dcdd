#!/usr/bin/env bash
# The release downloads: runs tools/release.sh once (the Windows trees are those the Windows stage built,
# so only the Linux release tree is built here) and checks the three archives as a musician gets them
# (tests/release/check-archives.sh): their files, the Windows files' exports and loading under Wine, the
# tarball's install and uninstall, lintian and a dpkg install and purge of the Debian package.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash tools/ensure-packages.sh dpkg-dev lintian zip unzip file lilv-utils
bash tools/ensure-packages.sh --with-recommends g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix \
    wine wine64 wine32:i386

started=$SECONDS
bash tools/release.sh
echo "release.sh: $((SECONDS - started)) s"
version=$(sed -n 's/^project(VornelioVSTi VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bash tests/release/check-archives.sh dist "$version"
