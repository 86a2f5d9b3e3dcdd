#!/usr/bin/env bash
# Every test: set up, build with warnings as errors and run the Linux suite, then every further stage in
# tools/test.d/ (other targets, sanitizers, real hosts), in the order of their names. Stops at the first
# stage that fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
bash tools/ci/install-hosts.sh
cmake --preset default
cmake --build --preset default --parallel
ctest --preset default --parallel "$(nproc)"

for stage in tools/test.d/*.sh; do
    [ -e "$stage" ] || continue
    echo "=== $(basename "$stage" .sh)"
    bash "$stage"
done
