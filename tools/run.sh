#!/usr/bin/env bash
# The main job: set up, build the plug-in, install it into the user's VST folder (and the render tool into
# ~/.local/bin) and render the built-in demo through it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNELIO_BUILD_TESTS=OFF -DVORNELIO_VST_DIR="$HOME/.vst"
cmake --build build --parallel
cmake --install build --prefix "$HOME/.local"
echo "Installed VornelioVSTi.so into $HOME/.vst and vornelio-render into $HOME/.local/bin"
build/tools/render/vornelio-render --demo vornelio-demo
