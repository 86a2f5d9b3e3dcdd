#!/bin/sh
# Reads a built Windows module's own tables with objdump, natively: the expected machine type, exactly one
# export, main, undecorated, and imports from Windows system DLLs only (so that the one file is all a
# musician needs to copy).
# Usage: check-dll.sh OBJDUMP MODULE.dll x86-64|i386
set -eu
objdump=$1
module=$2
machine=$3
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
if [ "$exports" != "main" ]; then
    echo "expected only main to be exported, found:" >&2
    echo "$exports" >&2
    status=1
fi

imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
for dll in $imports; do
    case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
        kernel32.dll | msvcrt.dll) ;;
        *)
            echo "imports $dll, which is not a Windows system DLL" >&2
            status=1
            ;;
    esac
done
if [ -z "$imports" ]; then
    echo "found no import table" >&2
    status=1
fi
exit $status
