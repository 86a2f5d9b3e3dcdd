#!/bin/sh
# The module's dynamic symbol table must define exactly one symbol: main.
set -eu
symbols=$(nm -D --defined-only "$1" | awk '{print $3}')
if [ "$symbols" != "main" ]; then
    echo "expected only main to be exported, found:" >&2
    echo "$symbols" >&2
    exit 1
fi
