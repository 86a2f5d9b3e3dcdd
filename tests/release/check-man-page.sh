#!/usr/bin/env bash
# A tool's manual page is in step with the tool: the page lists exactly the options that --help lists
# (docs/man/update.sh writes the pages from --help), and --version says the project's version.
# Usage: check-man-page.sh TOOL PAGE VERSION
set -euo pipefail
tool=$1 page=$2 version=$3
name=$(basename "$tool")

# The option names of a listing's entries: the first field of each entry, split at its commas.
names() { awk '{print $1}' | tr ',' '\n' | grep '^-' | sort -u; }
from_help=$("$tool" --help | grep -E '^[[:space:]]+-' | names)
# An entry of the page is the line after each .TP, with the roff escapes taken out.
from_page=$(awk 'tp {print; tp = 0} /^\.TP/ {tp = 1}' "$page" |
    sed -e 's/\\f[BIRP]//g' -e 's/\\[,/]//g' -e 's/\\-/-/g' | names)

status=0
if [ "$from_help" != "$from_page" ]; then
    echo "FAIL: $page and $name --help list different options (< --help, > page); run docs/man/update.sh:" >&2
    diff <(echo "$from_help") <(echo "$from_page") >&2 || true
    status=1
fi
said=$("$tool" --version)
if [ "$said" != "$name $version" ]; then
    echo "FAIL: $name --version says \"$said\", expected \"$name $version\"" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "ok: $page lists the $(wc -l <<<"$from_help") options of $name --help; --version says $version"
exit $status
