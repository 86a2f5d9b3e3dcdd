#!/usr/bin/env bash
# The main job: set up, build the plug-ins, install the VST 2 module into the user's VST folder, the
# VST 3 bundle into the user's VST 3 folder, the CLAP one into the user's CLAP folder, the LV2 bundle
# into the user's LV2 folder and both tools (vornelio-render, vornelio-live) into ~/.local/bin, and
# render the built-in demo through the VST 2 module.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
# The release preset builds into build/ and sets the four plug-in folders from $HOME.
cmake --preset release
cmake --build --preset release --parallel
cmake --install build --prefix "$HOME/.local"
build/tools/render/vornelio-render --demo vornelio-demo
bin=$HOME/.local/bin
echo
echo "Installed VornelioVSTi.so into $HOME/.vst,"
echo "  VornelioVSTi.vst3 into $HOME/.vst3,"
echo "  VornelioVSTi.clap into $HOME/.clap,"
echo "  VornelioVSTi.lv2 into $HOME/.lv2,"
echo "  vornelio-render and vornelio-live into $bin."
case ":$PATH:" in
    *":$bin:"* | *":$bin/:"*) ;;
    *)
        echo "$bin is not on your PATH, so the shell does not find the tools by name."
        echo "Add this line to ~/.bashrc or ~/.profile (and run it in this shell too):"
        echo "    export PATH=\"\$HOME/.local/bin:\$PATH\""
        ;;
esac
