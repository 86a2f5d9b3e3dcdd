#!/usr/bin/env bash
# The emulator of the Windows builds: runs one Windows program under Wine, as `wine PROGRAM ARGS...` does.
#
# Under many parallel starts Wine now and then fails on its own, in two ways seen so far:
# - it fails to load a program it loads every other time, and hands the file to its shell instead, which
#   prints "Application could not be started, ..." and "ShellExecuteEx failed: ..." on standard output
#   and exits with 1, without the program having run;
# - the Wine process dies of a Unix signal (a segmentation fault after the program had printed its
#   result). A Windows program never ends that way: Wine turns the program's own faults into Windows
#   exceptions, and an unhandled one ends it with the low byte of the exception code (5 for an access
#   violation), as abort ends it with 3; none of these is a status below.
# Such a run is tried again, up to three times in all, and the last try's result is what counts. A
# program that Wine ran to its end is never run again, whatever it returned. Standard output is held back
# until the program has ended (a test that ctest stops for taking too long shows none), so that a test
# list read from it (gtest's test discovery) never carries Wine's message or a crashed run's half;
# standard error passes straight on.
set -uo pipefail

out=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT

# Why Wine itself ended this run, or nothing when the program ran to its end.
wine_failure() {
    case $1 in
    1) head -c 64 "$out" | grep -q '^Application could not be started' &&
        { grep -m1 ShellExecuteEx "$out" || echo "its shell could not start the program"; } ;;
    132 | 134 | 135 | 139) echo "the Wine process died of signal $(kill -l "$1")" ;;
    esac
}

attempt=1
while :; do
    wine "$@" >"$out"
    status=$?
    if [ "$attempt" -lt 3 ] && reason=$(wine_failure "$status") && [ -n "$reason" ]; then
        echo "wine-run: Wine failed running $1 (try $attempt of 3): $reason" >&2
        attempt=$((attempt + 1))
        sleep 1
        continue
    fi
    cat "$out"
    exit "$status"
done
