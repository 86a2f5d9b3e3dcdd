#!/bin/sh
# Installs the plug-ins and tools of this folder for the current user, into the folders hosts scan
# (~/.vst, ~/.vst3, ~/.clap, ~/.lv2) and into ~/.local. Running it again replaces the installed files.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
install -d "$HOME/.vst" "$HOME/.vst3/VornelioVSTi.vst3/Contents/x86_64-linux" "$HOME/.clap" \
    "$HOME/.lv2/VornelioVSTi.lv2" "$HOME/.local/bin" "$HOME/.local/share/man/man1"
install -m 644 vst/VornelioVSTi.so "$HOME/.vst/"
install -m 644 vst3/VornelioVSTi.vst3/Contents/x86_64-linux/VornelioVSTi.so \
    "$HOME/.vst3/VornelioVSTi.vst3/Contents/x86_64-linux/"
install -m 644 clap/VornelioVSTi.clap "$HOME/.clap/"
install -m 644 lv2/VornelioVSTi.lv2/* "$HOME/.lv2/VornelioVSTi.lv2/"
install -m 755 bin/vornelio-render bin/vornelio-live "$HOME/.local/bin/"
install -m 644 man/man1/vornelio-render.1 man/man1/vornelio-live.1 "$HOME/.local/share/man/man1/"
echo "Installed VornelioVSTi into ~/.vst, ~/.vst3, ~/.clap and ~/.lv2, and its tools into ~/.local/bin."
