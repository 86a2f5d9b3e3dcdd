#!/usr/bin/env bash
# The main job: set up, build the plug-ins, install the VST 2 module into the user's VST folder, the
# CLAP one into the user's CLAP folder, the LV2 bundle into the user's LV2 folder and the render tool into
# ~/.local/bin, and render the built-in demo through the VST 2 module.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNELIO_BUILD_TESTS=OFF -DVORNELIO_VST_DIR="$HOME/.vst" \
    -DVORNELIO_CLAP_DIR="$HOME/.clap" -DVORNELIO_LV2_DIR="$HOME/.lv2"
cmake --build build --parallel
cmake --install build --prefix "$HOME/.local"
echo "Installed VornelioVSTi.so into $HOME/.vst, VornelioVSTi.clap into $HOME/.clap, VornelioVSTi.lv2 into"
echo "$HOME/.lv2 and vornelio-render into $HOME/.local/bin"
build/tools/render/vornelio-render --demo vornelio-demo
