#!/usr/bin/env bash
# cmake --install puts the tool into bin/ and the instrument into lib/vst/ of a prefix, and the installed
# tool finds the installed instrument by itself. Usage: check-install.sh BUILD-FOLDER
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
tool=$prefix/bin/vornelio-render
[ -x "$tool" ] || { echo "cmake --install did not install $tool" >&2; exit 1; }
[ -f "$prefix/lib/vst/VornelioVSTi.so" ] || { echo "cmake --install did not install the instrument" >&2; exit 1; }

summary=$(cd "$prefix" && HOME=$prefix VST_PATH= "$tool" --tail 0.01 -o "$prefix/out.wav")
expected="module   VornelioVSTi ($prefix/lib/vst/VornelioVSTi.so)"
if ! grep -qF "$expected" <<<"$summary"; then
    echo "the installed tool did not find the installed instrument: expected \"$expected\" in" >&2
    echo "$summary" >&2
    exit 1
fi
