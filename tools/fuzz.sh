#!/usr/bin/env bash
# A fuzzing campaign over every target, outside CI:
#
#   bash tools/fuzz.sh [MINUTES] [WORKERS]     (default 10 minutes per target, 4 workers)
#
# Builds the fuzz preset (clang 14, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer), then runs
# each target for MINUTES in libFuzzer's parallel (fork) mode with WORKERS processes. Each target resumes
# from the corpus its last campaign left in build-fuzz/campaign/TARGET/ (seeded from the repository's
# corpus the first time). At the end the new inputs are merged into the minimized corpus kept in
# tests/fuzz/corpus/, which should stay within about 2 MB in all, and a table gives each target's figures:
# executions, coverage, features, corpus, crashes, with running totals over all campaigns kept in
# build-fuzz/campaign/campaigns.tsv. A crash, timeout or out-of-memory input is kept in
# build-fuzz/artifacts/ and makes the script exit with 1 (the corpus is then left alone).
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-10}
workers=${2:-4}
[[ "$minutes" =~ ^[0-9]+$ && "$workers" =~ ^[0-9]+$ && "$minutes" -gt 0 && "$workers" -gt 0 ]] || {
    echo "usage: tools/fuzz.sh [MINUTES] [WORKERS]  (whole numbers, at least 1)" >&2
    exit 2
}

targets=(fuzz_host fuzz_module fuzz_engine fuzz_midifile)
declare -A corpus=([fuzz_host]=host [fuzz_module]=host [fuzz_engine]=engine [fuzz_midifile]=midifile)

bash tools/ensure-packages.sh clang-14 libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]}"

# As in the CI stage: allocations past 64 MiB fail as a full heap would.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
campaign=build-fuzz/campaign
artifacts=build-fuzz/artifacts
log=$campaign/campaigns.tsv
mkdir -p "$campaign" "$artifacts"
[ -e "$log" ] || printf 'date\ttarget\tminutes\tworkers\texecutions\tcov\tft\tcorpus\tcrashes\n' >"$log"

# The last status line of a fork-mode run: "#N: cov: C ft: F corp: K exec/s: E oom/timeout/crash: a/b/c ..."
field() { sed -n "s/.* $1 \([0-9/]*\).*/\1/p" <<<"$2"; }

failed=0
for t in "${targets[@]}"; do
    dir=$campaign/$t
    if [ ! -d "$dir" ]; then
        mkdir -p "$dir"
        cp "tests/fuzz/corpus/${corpus[$t]}"/* "$dir/"
    fi
    before=$(ls "$artifacts" | wc -l)
    echo "--- $t: $minutes min on $workers workers, from $(ls "$dir" | wc -l) inputs"
    "build-fuzz/tests/fuzz/$t" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time=$((minutes * 60)) -timeout=60 -malloc_limit_mb=256 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/$t-" "$dir" >"$campaign/$t.log" 2>&1 || true
    last=$(grep -E '^#[0-9]+: cov:' "$campaign/$t.log" | tail -n 1 || true)
    execs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$last")
    problems=$(($(ls "$artifacts" | wc -l) - before))
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$t" "$minutes" "$workers" \
        "${execs:-0}" "$(field cov: "$last")" "$(field ft: "$last")" "$(ls "$dir" | wc -l)" "$problems" >>"$log"
    if [ "$problems" -gt 0 ]; then
        failed=1
        echo "$t: $problems new failing inputs in $artifacts/:"
        ls -t "$artifacts" | head -n "$problems" | sed 's/^/  /'
    fi
done

if [ "$failed" -eq 0 ]; then
    # Merge what the campaigns found into the repository's corpus: only inputs that reach something the
    # corpus does not are added, and the named seeds stay. The host and module targets share theirs, each
    # adding the inputs that reach something new for it.
    for t in "${targets[@]}"; do
        "build-fuzz/tests/fuzz/$t" -merge=1 -timeout=60 -malloc_limit_mb=256 -rss_limit_mb=2048 \
            "tests/fuzz/corpus/${corpus[$t]}" "$campaign/$t" >"$campaign/merge-$t.log" 2>&1 ||
            { tail -n 20 "$campaign/merge-$t.log"; exit 1; }
    done
fi

echo
echo "This campaign ($minutes min per target, $workers workers):"
printf '%-14s %12s %6s %7s %8s %8s\n' target executions cov ft corpus crashes
tail -n ${#targets[@]} "$log" | awk -F'\t' '{ printf "%-14s %12s %6s %7s %8s %8s\n", $2, $5, $6, $7, $8, $9 }'
echo
echo "All campaigns so far ($log):"
printf '%-14s %10s %14s %8s\n' target campaigns executions crashes
awk -F'\t' 'NR > 1 { n[$2]++; e[$2] += $5; c[$2] += $9 }
    END { for (t in n) printf "%-14s %10d %14d %8d\n", t, n[t], e[t], c[t] }' "$log" | sort
echo
bytes=$(find tests/fuzz/corpus -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
echo "Repository corpus: $bytes bytes in $(find tests/fuzz/corpus -type f | wc -l) files"
if [ "$bytes" -gt $((2 * 1024 * 1024)) ]; then
    echo "warning: the repository corpus is past 2 MB; a merge with -max_len or fewer seeds would trim it" >&2
fi
exit $failed
