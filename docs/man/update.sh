#!/usr/bin/env bash
# Writes the two manual pages from the tools' own --help and --version (help2man), so that a page says
# what its tool does. Run it after changing a tool's options; the release tests check that every option
# of --help is on the page. Usage: docs/man/update.sh BUILD-FOLDER (a Linux build with both tools).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
# The page's date is that of the last commit, so that regenerating unchanged pages changes nothing.
SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
# help2man takes an option's text to begin after two spaces; the tools' help starts it in column 31 and
# leaves a single space where the option itself reaches column 29, so the wrapper given to help2man puts a
# second one there.
wrapper=$(mktemp -d)
trap 'rm -rf "$wrapper"' EXIT
page() {
    local tool=$1 name=$2
    printf '#!/bin/sh\n"%s" "$@" | sed -E "s/^(  [^ ].{25}[^ ]) ([^ ])/\\1  \\2/"\n' \
        "$build/tools/${tool#vornelio-}/$tool" > "$wrapper/$tool"
    chmod +x "$wrapper/$tool"
    help2man --no-info --section 1 --source "VornelioVSTi" --name "$name" --include "$here/common.h2m" \
        --output "$here/$tool.1" "$wrapper/$tool"
}
page vornelio-render "render audio through VST 2, CLAP and LV2 plug-ins under a MIDI performance, offline"
page vornelio-live "play the Vornelio feedback looper live as a JACK client"
