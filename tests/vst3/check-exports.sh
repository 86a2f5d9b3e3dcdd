#!/bin/sh
# The VST 3 module's own tables: exactly the factory and the platform's entry and exit calls, undecorated
# (GetPluginFactory, ModuleEntry, ModuleExit on Linux; GetPluginFactory, InitDll, ExitDll on Windows),
# and a Windows module imports from Windows system DLLs only (the editor draws with GDI and GDI+).
# Usage: check-exports.sh MODULE [OBJDUMP]
set -eu
module=$1
objdump=${2:-objdump}
status=0
case $module in
*.so)
    expected="GetPluginFactory ModuleEntry ModuleExit"
    found=$(readelf --dyn-syms -W "$module" | awk '$7 != "UND" && $7 != "Ndx" && NF >= 8 {print $8}' | sort | tr '\n' ' ')
    ;;
*)
    expected="ExitDll GetPluginFactory InitDll"
    headers=$("$objdump" -p "$module")
    found=$(printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' |
        sort | tr '\n' ' ')
    for dll in $(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
        case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
        kernel32.dll | msvcrt.dll | user32.dll | gdi32.dll | gdiplus.dll) ;;
        *)
            echo "imports $dll, which is not a Windows system DLL" >&2
            status=1
            ;;
        esac
    done
    ;;
esac
if [ "$found" != "$expected " ]; then
    echo "expected the exports $expected, found: $found" >&2
    status=1
fi
exit $status
