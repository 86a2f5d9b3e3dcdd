#!/usr/bin/env bash
# A fuzzing campaign: bash tools/fuzz.sh MINUTES WORKERS [TARGET...]
#
# Each fuzz target (all four unless some are named) fuzzes for MINUTES with WORKERS processes in
# libFuzzer's fork mode, one target after another, so that no more than WORKERS run at a time. A target
# resumes from its corpus of the last campaign, kept in build-fuzz/campaign/TARGET/ and seeded from the
# repository's corpus the first time. Afterwards the inputs that reach what the repository's corpus does
# not are merged into it (tests/fuzz/corpus/, which the fuzz stage of the test command replays and starts
# from), and the script prints each target's figures for the campaign: executions, coverage, features,
# its campaign corpus, the repository corpus and what broke, with the executions of all campaigns so far.
#
# A crash, a leak, a sanitizer report, a broken check, a timeout (60 s) or an input that takes more than
# 2 GB leaves the input in build-fuzz/campaign/artifacts/ and makes the script exit nonzero; the campaign
# still goes on to the end. `build/tests/fuzz/TARGET FILE` replays such an input in an ordinary build.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ] || ! [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ] || [ "$2" -lt 1 ]; then
    echo "usage: bash tools/fuzz.sh MINUTES WORKERS [fuzz_host|fuzz_module|fuzz_engine|fuzz_midifile ...]" >&2
    exit 2
fi
minutes=$1
workers=$2
shift 2
declare -A corpus=([fuzz_host]=host [fuzz_module]=host [fuzz_engine]=engine [fuzz_midifile]=midifile)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_host fuzz_module fuzz_engine fuzz_midifile)
for t in "${targets[@]}"; do
    [ -n "${corpus[$t]:-}" ] || { echo "unknown target: $t" >&2; exit 2; }
done
# The repository's corpus is kept to about this size in all.
corpusCap=$((2 * 1024 * 1024))

bash tools/ensure-packages.sh clang-14 libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]}"

# As in the fuzz stage: allocations past 64 MiB fail as a full heap would.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
campaign=build-fuzz/campaign
artifacts=$campaign/artifacts
mkdir -p "$artifacts"
started=$campaign/.started
touch "$started"
limits=(-timeout=60 -malloc_limit_mb=256 -rss_limit_mb=2048)

files() { find "$1" -maxdepth 1 -type f | wc -l; }
bytes() { find "$1" -maxdepth 1 -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }

status=0
rows=()
for t in "${targets[@]}"; do
    seeds=tests/fuzz/corpus/${corpus[$t]}
    dir=$campaign/$t
    mkdir -p "$dir"
    [ "$(files "$dir")" -gt 0 ] || cp "$seeds"/* "$dir"/
    echo "--- $t: $minutes min, $workers workers, from $(files "$dir") inputs"

    log=$campaign/$t.log
    "build-fuzz/tests/fuzz/$t" -fork="$workers" -ignore_crashes=1 -max_total_time=$((minutes * 60)) \
        "${limits[@]}" -artifact_prefix="$artifacts/$t-" "$dir" "$seeds" >"$log" 2>&1 || status=1
    # Fork mode's last status line: "#RUNS: cov: C ft: F corp: N exec/s E oom/timeout/crash: O/T/X ...".
    last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
    runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
    cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | cut -d' ' -f2)
    ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | cut -d' ' -f2)
    broke=$(grep -oE 'oom/timeout/crash: [0-9]+/[0-9]+/[0-9]+' <<<"$last" | cut -d' ' -f2)
    if [ -z "$last" ] || [ "$broke" != "0/0/0" ]; then
        status=1
        grep -E 'ERROR|SUMMARY|instrument check failed|Test unit written' "$log" | sort -u | head -n 20 || true
    fi
    total=$(($(cat "$dir.executions" 2>/dev/null || echo 0) + ${runs:-0}))
    echo "$total" >"$dir.executions"

    # Only inputs that reach something the repository's corpus does not are added to it.
    "build-fuzz/tests/fuzz/$t" -merge=1 "${limits[@]}" "$seeds" "$dir" >"$campaign/$t.merge.log" 2>&1 ||
        { cat "$campaign/$t.merge.log"; exit 1; }
    rows+=("$(printf '%-14s %4s %7s %11s %12s %6s %6s %6s %9s %6s %9s %8s' "$t" "$minutes" "$workers" \
        "${runs:-?}" "$total" "${cov:-?}" "${ft:-?}" "$(files "$dir")" "$(bytes "$dir")" "$(files "$seeds")" \
        "$(bytes "$seeds")" "${broke:-?}")")
done

echo
printf '%-14s %4s %7s %11s %12s %6s %6s %6s %9s %6s %9s %8s\n' target min workers executions "all so far" \
    cov ft files bytes "repo" "repo B" "o/t/c"
printf '%s\n' "${rows[@]}"
total=$(bytes tests/fuzz/corpus/host)
total=$((total + $(bytes tests/fuzz/corpus/engine) + $(bytes tests/fuzz/corpus/midifile)))
echo "repository corpus: $total bytes in all"
if [ "$total" -gt "$corpusCap" ]; then
    echo "the repository corpus has grown past $corpusCap bytes: minimize it (libFuzzer -merge=1 into empty folders)"
    status=1
fi
broken=$(find "$artifacts" -type f -newer "$started")
if [ -n "$broken" ]; then
    status=1
    echo "inputs that broke a target in this campaign:"
    echo "$broken"
fi
exit $status
