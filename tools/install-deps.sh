#!/usr/bin/env bash
# Installs the Debian packages that building and testing the Linux module and its tools need (the live
# tool's tests start a JACK server of their own and drive its terminal through tmux; the editor's tests
# start an X server of their own, Xvfb, and click through XTest; jalv shows the LV2 UI there).
set -euo pipefail
exec bash "$(dirname "$0")/ensure-packages.sh" cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev \
    libbenchmark-dev binutils libsndfile1-dev libcli11-dev libcairo2-dev \
    libjack-jackd2-dev jackd2 tmux jalv \
    libx11-dev libxtst-dev xvfb \
    lv2-dev liblilv-dev lilv-utils sordi python3
