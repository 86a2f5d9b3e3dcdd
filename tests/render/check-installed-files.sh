#!/usr/bin/env bash
# cmake --install without a component puts both tools and the three plug-ins into the prefix, as
# tools/run.sh relies on; the component "live" puts vornelio-live alone.
# Usage: check-installed-files.sh BUILD-FOLDER VST-DIR CLAP-DIR LV2-DIR (the folders relative to the prefix)
set -euo pipefail
build=$1 vst=$2 clap=$3 lv2=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0

expect() {
    local what=$1
    shift
    for file in "$@"; do
        if [ ! -e "$prefix/$file" ]; then
            echo "$what did not install $file" >&2
            failed=1
        fi
    done
}

HOME=$prefix/home cmake --install "$build" --prefix "$prefix/all" >/dev/null
(cd "$prefix/all" && find . -type f -o -type l | sort) >"$prefix/all.txt"
expect "cmake --install" all/bin/vornelio-render all/bin/vornelio-live all/$vst/VornelioVSTi.so \
    all/$clap/VornelioVSTi.clap all/$lv2/VornelioVSTi.lv2/VornelioVSTi.so \
    all/$lv2/VornelioVSTi.lv2/manifest.ttl all/$lv2/VornelioVSTi.lv2/VornelioVSTi.ttl
for tool in vornelio-render vornelio-live; do
    [ ! -e "$prefix/all/bin/$tool" ] || [ -x "$prefix/all/bin/$tool" ] || {
        echo "bin/$tool is not executable" >&2
        failed=1
    }
done

HOME=$prefix/home cmake --install "$build" --component live --prefix "$prefix/live" >/dev/null
expect "cmake --install --component live" live/bin/vornelio-live
others=$(cd "$prefix/live" && find . -type f ! -path ./bin/vornelio-live)
if [ -n "$others" ]; then
    echo "cmake --install --component live installed more than vornelio-live:" >&2
    echo "$others" >&2
    failed=1
fi

if [ "$failed" != 0 ]; then
    echo "the install put:" >&2
    cat "$prefix/all.txt" >&2
fi
exit "$failed"
