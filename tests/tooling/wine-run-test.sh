#!/usr/bin/env bash
# The Windows builds' emulator wrapper against a stand-in for wine: a start that Wine gave up on is tried
# again and leaves no trace on standard output; a program that ran is never run twice.
set -uo pipefail
wrapper=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The stand-in fails to start the program for the first $FAILED_STARTS calls, then "runs" it: prints
# $OUTPUT and exits with $STATUS. Each call is counted.
cat >"$dir/wine" <<'STANDIN'
#!/usr/bin/env bash
calls=$(($(cat "$CALLS" 2>/dev/null || echo 0) + 1))
echo "$calls" >"$CALLS"
if [ "$calls" -le "$FAILED_STARTS" ]; then
    printf 'Application could not be started, or no application associated with the specified file.\n'
    printf 'ShellExecuteEx failed: Internal error.\n\n'
    exit 1
fi
printf '%s\n' "$OUTPUT"
exit "$STATUS"
STANDIN
chmod +x "$dir/wine"

failures=0
# name, failed starts, program's output, program's status, expected calls, expected status, expected output
check() {
    local name=$1 failed=$2 output=$3 status=$4 calls=$5 want_status=$6 want_output=$7
    rm -f "$dir/calls"
    local got got_status got_calls
    got=$(PATH="$dir:$PATH" CALLS="$dir/calls" FAILED_STARTS=$failed OUTPUT=$output STATUS=$status \
        bash "$wrapper" prog.exe --gtest_list_tests 2>/dev/null)
    got_status=$?
    got_calls=$(cat "$dir/calls")
    if [ "$got_status" != "$want_status" ] || [ "$got_calls" != "$calls" ] ||
        ! grep -q -- "$want_output" <<<"$got" ||
        { [ "$want_status" = 0 ] && grep -q 'could not be started' <<<"$got"; }; then
        echo "FAIL $name: status $got_status (want $want_status), calls $got_calls (want $calls), output:"
        echo "$got"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check "starts at once"                  0 "Suite."     0 1 0 "^Suite\.$"
check "starts on the third try"         2 "Suite."     0 3 0 "^Suite\.$"
check "never starts: Wine's message"    5 "Suite."     0 3 1 "ShellExecuteEx failed"
check "ran and failed with 1: once"     0 "[  FAILED  ]" 1 1 1 "FAILED"
check "ran and failed otherwise: once"  0 "crashed"    3 1 3 "crashed"
[ "$failures" -eq 0 ]
