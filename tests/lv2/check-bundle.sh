#!/usr/bin/env bash
# The bundle's files as hosts and tools read them:
# - the module exports exactly one symbol, lv2_descriptor, and links neither X11 nor cairo; the UI module
#   exports exactly lv2ui_descriptor;
# - lv2info (lilv-utils) lists both plug-ins with their names, class, ports and UI as the README gives them;
# - sord_validate finds no error in the bundle's Turtle files against the schema files that lv2-dev
#   installs under /usr/lib/lv2, named one by one (Debian's lv2_validate wrapper names one that is not
#   installed).
# Usage: check-bundle.sh <bundle folder> <module> <UI module>; LV2_PATH must reach the bundle and LV2's
# vocabularies.
set -euo pipefail
bundle=$1 module=$2 ui_module=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

symbols=$(nm -D --defined-only "$module" | awk '{print $3}')
[ "$symbols" = lv2_descriptor ] || fail "the module exports: $symbols"
ui_symbols=$(nm -D --defined-only "$ui_module" | awk '{print $3}')
[ "$ui_symbols" = lv2ui_descriptor ] || fail "the UI module exports: $ui_symbols"
# The plug-in module runs in hosts without a display: the window's libraries are the UI module's alone.
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if grep -E '^lib(X11|xcb|cairo)' <<< "$needed"; then fail "the plug-in module links the UI's libraries"; fi
grep -q '^libX11' < <(readelf -d "$ui_module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p') ||
    fail "the UI module does not link X11: is it the UI?"

for plugin in mono stereo; do
    uri=https://vornelio.example/plugins/VornelioVSTi/$plugin
    lv2info "$uri" > "lv2info-$plugin.txt" 2>&1 || fail "lv2info $uri: $(cat "lv2info-$plugin.txt")"
    echo "--- lv2info $uri"
    cat "lv2info-$plugin.txt"
    python3 "$here/lv2info_ports.py" "$plugin" "lv2info-$plugin.txt"
done

mapfile -t schemas < <(dpkg -L lv2-dev | grep '^/usr/lib/lv2/.*\.ttl$')
[ "${#schemas[@]}" -gt 50 ] || fail "lv2-dev's schema files are missing under /usr/lib/lv2"
echo "--- sord_validate against ${#schemas[@]} schema files"
sord_validate "${schemas[@]}" "$bundle"/*.ttl > sord_validate.txt 2>&1 || fail "$(cat sord_validate.txt)"
cat sord_validate.txt
grep -q "^Found 0 errors" sord_validate.txt || fail "sord_validate reported errors"
