#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not installed yet; does nothing when
# all are there. A package of another architecture (name:i386) enables that architecture first.
# --with-recommends installs the packages' recommended companions too. Uses sudo when not run as root.
set -euo pipefail

recommends=(--no-install-recommends)
if [ "${1:-}" = --with-recommends ]; then
    recommends=()
    shift
fi

missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
for p in "${missing[@]}"; do
    case "$p" in
        *:*)
            arch=${p##*:}
            dpkg --print-foreign-architectures | grep -qx "$arch" || "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
            ;;
    esac
done
export DEBIAN_FRONTEND=noninteractive
# Bounded, so that a stalled mirror fails the run instead of hanging it.
timeout 900 "${sudo_cmd[@]}" apt-get update -qq
timeout 1800 "${sudo_cmd[@]}" apt-get install -y -qq "${recommends[@]}" "${missing[@]}" >/dev/null
