#!/bin/sh
# Removes what install.sh installed, and nothing else: the folders themselves stay.
set -eu
rm -f "$HOME/.vst/VornelioVSTi.so" "$HOME/.clap/VornelioVSTi.clap" \
    "$HOME/.local/bin/vornelio-render" "$HOME/.local/bin/vornelio-live" \
    "$HOME/.local/share/man/man1/vornelio-render.1" "$HOME/.local/share/man/man1/vornelio-live.1"
rm -rf "$HOME/.lv2/VornelioVSTi.lv2" "$HOME/.vst3/VornelioVSTi.vst3"
echo "Removed VornelioVSTi from ~/.vst, ~/.vst3, ~/.clap, ~/.lv2 and ~/.local."
