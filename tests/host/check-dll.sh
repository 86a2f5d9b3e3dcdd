#!/bin/sh
# Reads a built Windows module's own tables with objdump, natively: the expected machine type, exactly one
# export (main, or the name given), undecorated, and imports from Windows system DLLs only (so that the one
# file is all a musician needs to copy). Given "data" or "code", the export must also lie in a section of
# that kind: a CLAP module exports its entry record, not a function. Beyond kernel32 and msvcrt, a module
# may import the further system DLLs named last (the CLAP editor's window and drawing: user32, gdi32,
# gdiplus).
# Usage: check-dll.sh OBJDUMP MODULE.dll x86-64|i386 [EXPORT [data|code [SYSTEM.dll...]]]
set -eu
objdump=$1
module=$2
machine=$3
export_name=${4:-main}
export_kind=${5:-}
shift $(($# < 5 ? $# : 5))
allowed=" kernel32.dll msvcrt.dll $(echo "$*" | tr '[:upper:]' '[:lower:]') "
headers=$("$objdump" -p "$module")
status=0

format=$(printf '%s\n' "$headers" | sed -n 's/.*file format //p' | head -n 1)
if [ "$format" != "pei-$machine" ]; then
    echo "expected file format pei-$machine, found: $format" >&2
    status=1
fi

if ! printf '%s\n' "$headers" | grep -q '^[[:space:]]*DLL$'; then
    echo "the file is not marked as a DLL" >&2
    status=1
fi

exports=$(printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p')
if [ "$exports" != "$export_name" ]; then
    echo "expected only $export_name to be exported, found:" >&2
    echo "$exports" >&2
    status=1
fi

if [ -n "$export_kind" ]; then
    base=$(printf '%s\n' "$headers" | sed -n 's/^ImageBase[[:space:]]*//p')
    rva=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*\[ *0\] +base\[ *[0-9]*\] *\([0-9a-fA-F]*\) Export RVA.*/\1/p')
    address=$((0x$base + 0x$rva))
    # objdump -h gives each section on one line (index, name, size, address, ...) and its flags on the next.
    sections=$("$objdump" -h "$module" |
        awk '/^ *[0-9]+ /{name = $2; size = $3; vma = $4; getline; print name, size, vma, ($0 ~ /CODE/ ? "code" : "data")}')
    found=""
    while read -r name size vma kind; do
        start=$((0x$vma))
        if [ "$address" -ge "$start" ] && [ "$address" -lt $((start + 0x$size)) ]; then
            found="$kind ($name)"
        fi
    done <<EOF
$sections
EOF
    case $found in
        "$export_kind "*) ;;
        *)
            echo "expected $export_name to be $export_kind, found it in: ${found:-no section}" >&2
            status=1
            ;;
    esac
fi

imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
for dll in $imports; do
    case $allowed in
        *" $(echo "$dll" | tr '[:upper:]' '[:lower:]') "*) ;;
        *)
            echo "imports $dll, which is not one of the Windows system DLLs allowed:$allowed" >&2
            status=1
            ;;
    esac
done
if [ -z "$imports" ]; then
    echo "found no import table" >&2
    status=1
fi
exit $status
