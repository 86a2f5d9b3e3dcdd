#!/usr/bin/env bash
# The main job: set up, build the plug-ins, install the VST 2 one into the user's VST folder and the CLAP
# one into the user's CLAP folder, and render the built-in demo through the VST 2 one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNELIO_BUILD_TESTS=OFF -DVORNELIO_VST_DIR="$HOME/.vst" \
    -DVORNELIO_CLAP_DIR="$HOME/.clap"
cmake --build build --parallel
cmake --install build
echo "Installed VornelioVSTi.so into $HOME/.vst and VornelioVSTi.clap into $HOME/.clap"
build/tools/render/vornelio-render --demo vornelio-demo
