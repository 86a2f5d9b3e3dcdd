#!/usr/bin/env bash
# The host checks' retry (tests/hosts/lib.sh, run_host_retrying): a host that died of a signal is run
# again from a clean start, at most three times in all; a host that exits with a status of its own is run
# once. Each case's fake host counts its runs in a file and reads how to end from its arguments.
set -euo pipefail
source "$1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
host="$work/host.sh"
cat > "$host" << 'HOST'
#!/usr/bin/env bash
# host.sh COUNTER PLAN...: the Nth run ends as the Nth word of PLAN says: ok, abort, segv or fail.
counter=$1
shift
runs=$(($(cat "$counter") + 1))
echo "$runs" > "$counter"
plan=("$@")
echo "run $runs"
case "${plan[$((runs - 1))]:-ok}" in
    ok) exit 0 ;;
    abort) kill -ABRT $$ ;;
    segv) kill -SEGV $$ ;;
    fail) exit 1 ;;
esac
HOST
chmod +x "$host"

resets=0
reset() { resets=$((resets + 1)); }
failures=0
check() {  # expected-status expected-runs plan...
    local want_status=$1 want_runs=$2
    shift 2
    echo 0 > "$work/counter"
    resets=0
    local status=0
    run_host_retrying "$work/log" reset bounded 20 "$host" "$work/counter" "$@" 2> "$work/notes" || status=$?
    local runs
    runs=$(cat "$work/counter")
    if [ "$status" -ne "$want_status" ] || [ "$runs" -ne "$want_runs" ] || [ "$resets" -ne "$want_runs" ] ||
        [ "$(head -n 1 "$work/log")" != "run $runs" ]; then
        echo "FAIL: plan '$*': status $status (want $want_status), runs $runs, resets $resets (want $want_runs)," \
            "log '$(cat "$work/log")'"
        failures=$((failures + 1))
    fi
}
check 0 1 ok
check 0 2 abort ok
check 0 3 segv abort ok
check 134 3 abort abort abort ok
check 1 1 fail
check 1 2 abort fail
[ "$(grep -c '^NOTE: the host died of signal 6' "$work/notes")" -eq 1 ] || { echo "FAIL: no notice"; failures=1; }
[ "$failures" -eq 0 ] && echo "every case as expected"
exit "$failures"
