#!/usr/bin/env bash
# The Windows builds' emulator wrapper against a stand-in for wine: a run that Wine itself failed (it
# gave up starting the program, or died of a signal) is tried again and leaves no trace on standard
# output; a program that ran to its end is never run twice.
set -uo pipefail
wrapper=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# For the first $FAILED calls the stand-in fails as $FAILURE says: "start" (Wine's shell message, status
# 1) or "segv" (the program's output, then death by SIGSEGV). After that it "runs" the program: prints
# $OUTPUT and exits with $STATUS. Each call is counted.
cat >"$dir/wine" <<'STANDIN'
#!/usr/bin/env bash
calls=$(($(cat "$CALLS" 2>/dev/null || echo 0) + 1))
echo "$calls" >"$CALLS"
if [ "$calls" -le "$FAILED" ]; then
    case $FAILURE in
    start)
        printf 'Application could not be started, or no application associated with the specified file.\n'
        printf 'ShellExecuteEx failed: Internal error.\n\n'
        exit 1 ;;
    segv)
        printf 'half of a run\n'
        ulimit -c 0
        kill -SEGV $$ ;;
    esac
fi
printf '%s\n' "$OUTPUT"
exit "$STATUS"
STANDIN
chmod +x "$dir/wine"

failures=0
# name, failure, failed calls, program's output, program's status, expected calls, expected status,
# expected output
check() {
    local name=$1 failure=$2 failed=$3 output=$4 status=$5 calls=$6 want_status=$7 want_output=$8
    rm -f "$dir/calls"
    local got got_status got_calls
    got=$(PATH="$dir:$PATH" CALLS="$dir/calls" FAILURE=$failure FAILED=$failed OUTPUT=$output \
        STATUS=$status bash "$wrapper" prog.exe --gtest_list_tests 2>/dev/null)
    got_status=$?
    got_calls=$(cat "$dir/calls")
    if [ "$got_status" != "$want_status" ] || [ "$got_calls" != "$calls" ] ||
        ! grep -q -- "$want_output" <<<"$got" ||
        { [ "$want_status" = 0 ] && grep -q 'could not be started\|half of a run' <<<"$got"; }; then
        echo "FAIL $name: status $got_status (want $want_status), calls $got_calls (want $calls), output:"
        echo "$got"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check "starts at once"                    start 0 "Suite."        0 1 0   "^Suite\.$"
check "starts on the third try"           start 2 "Suite."        0 3 0   "^Suite\.$"
check "never starts: Wine's message"      start 5 "Suite."        0 3 1   "ShellExecuteEx failed"
check "Wine crashes once: clean rerun"    segv  1 "Suite."        0 2 0   "^Suite\.$"
check "Wine crashes every time"           segv  5 "Suite."        0 3 139 "half of a run"
check "ran and failed with 1: once"       start 0 "[  FAILED  ]"  1 1 1   "FAILED"
check "ran and crashed (status 5): once"  start 0 "crashed"       5 1 5   "crashed"
check "ran and ended with 3: once"        start 0 "aborted"       3 1 3   "aborted"
[ "$failures" -eq 0 ]
