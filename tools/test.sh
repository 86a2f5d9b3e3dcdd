#!/usr/bin/env bash
# Every test: set up, build with warnings as errors, and run the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNELIO_WERROR=ON
cmake --build build-test --parallel
ctest --test-dir build-test --output-on-failure --parallel "$(nproc)"
