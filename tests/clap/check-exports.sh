#!/bin/sh
# The module's dynamic symbol table must define exactly one symbol, clap_entry, and as data (an object),
# since hosts read the entry record rather than call it.
set -eu
symbols=$(readelf --dyn-syms -W "$1" | awk '$7 != "UND" && $7 != "Ndx" && NF >= 8 {print $4, $8}')
if [ "$symbols" != "OBJECT clap_entry" ]; then
    echo "expected only the object clap_entry to be exported, found:" >&2
    echo "$symbols" >&2
    exit 1
fi
