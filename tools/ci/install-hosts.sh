#!/usr/bin/env bash
# Installs the Linux VST 2 hosts that the checks in tests/hosts/ load the plug-in into (Ardour 7, MusE,
# Qtractor; together a few hundred MB), and python3, which judges their reports. Does nothing when they
# are there already; without them those checks skip. Uses sudo when not run as root.
set -euo pipefail

here=$(dirname "$0")
bash "$here/../ensure-packages.sh" ardour muse qtractor python3

# Judged by the programs the checks start, so that a package that installs without them fails here.
for program in /usr/bin/ardour7-lua /usr/bin/muse_plugin_scan \
               /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan /usr/bin/python3; do
    [ -e "$program" ] || { echo "install-hosts: $program is missing" >&2; exit 1; }
done
