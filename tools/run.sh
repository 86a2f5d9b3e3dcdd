#!/usr/bin/env bash
# The main job: set up, build the plug-in and install it into the user's VST folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNELIO_VST_DIR="$HOME/.vst"
cmake --build build --parallel
cmake --install build
echo "Installed VornelioVSTi.so into $HOME/.vst"
