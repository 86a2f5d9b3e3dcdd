#!/usr/bin/env bash
# The soak run, outside the test suite: builds an optimised copy into build-soak and plays MINUTES of
# audio (default 60) through its VST 2 module under a random performance at full speed, printing a line
# every audio minute and a PASS or FAIL verdict at the end (see tools/soak/main.cpp). The exit status is
# the program's: 0 PASS, 1 FAIL, 2 a bad command line. Extra arguments go to the program, e.g. --seed 7.
#   bash tools/soak.sh          # an hour of audio, some seconds of wall time after the build
#   bash tools/soak.sh 10 --seed 7
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
    minutes=$1
    shift
fi
bash tools/install-deps.sh
cmake --preset soak >/dev/null
cmake --build --preset soak --parallel
exec build-soak/tools/soak/vornelio-soak "$minutes" "$@"
