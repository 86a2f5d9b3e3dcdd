#!/usr/bin/env bash
# Installs the Linux VST 2 hosts that the checks in tests/hosts/ load the plug-in into (Ardour 7, MusE,
# Qtractor; together a few hundred MB), and python3, which judges their reports. Does nothing when they
# are there already; without them those checks skip. Uses sudo when not run as root.
set -euo pipefail

# Debian package, and a file that shows it is installed.
declare -A wanted=(
    [ardour]=/usr/bin/ardour7-lua
    [muse]=/usr/bin/muse_plugin_scan
    [qtractor]=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
    [python3]=/usr/bin/python3
)

missing=()
for package in "${!wanted[@]}"; do
    [ -e "${wanted[$package]}" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Large downloads: bounded so that a stalled mirror fails the run instead of hanging it.
timeout 900 "${sudo_cmd[@]}" apt-get update -qq
timeout 1800 "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

for package in "${missing[@]}"; do
    [ -e "${wanted[$package]}" ] || { echo "install-hosts: ${wanted[$package]} still missing" >&2; exit 1; }
done
