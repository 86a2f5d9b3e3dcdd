#!/usr/bin/env bash
# The emulator of the Windows builds: runs one Windows program under Wine, as `wine PROGRAM ARGS...` does.
#
# Under many parallel starts Wine now and then fails to load a program it loads every other time. It
# then hands the file to its shell instead, which prints "Application could not be started, ..." and
# "ShellExecuteEx failed: ..." on standard output and exits with 1, without the program having run.
# Such a start is tried again, up to three times; a program that ran is never run again, whatever it
# returned. Standard output is held back until the program has ended (a test that ctest stops for taking
# too long shows none), so that a test list read from it (gtest's test discovery) never carries Wine's
# message; standard error passes straight on.
set -uo pipefail

out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT

attempt=1
while :; do
    wine "$@" >"$out"
    status=$?
    if [ "$status" -eq 1 ] && [ "$attempt" -lt 3 ] &&
        head -c 64 "$out" | grep -q '^Application could not be started'; then
        echo "wine-run: Wine did not start $1 (try $attempt of 3): $(grep -m1 ShellExecuteEx "$out")" >&2
        attempt=$((attempt + 1))
        sleep 1
        continue
    fi
    cat "$out"
    exit "$status"
done
