#!/usr/bin/env bash
# The fuzz targets, built against libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (clang
# 14): each replays the seed corpus in tests/fuzz/corpus, then fuzzes for VORNELIO_FUZZ_SECONDS (60 by
# default), all targets side by side. Prints each target's executions and coverage; any crash, leak,
# sanitizer report or broken check fails the stage and leaves the input in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${VORNELIO_FUZZ_SECONDS:-60}
bash tools/ensure-packages.sh clang-14 libclang-rt-14-dev

targets=(fuzz_host fuzz_module fuzz_engine fuzz_midifile)
declare -A corpus=([fuzz_host]=host [fuzz_module]=host [fuzz_engine]=engine [fuzz_midifile]=midifile)

cmake --preset fuzz >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]}"

# A cap on any one allocation at the instrument's largest array, an octave stretch at its limit of 2^24
# elements (64 MiB): an allocation past it fails as a full heap would instead of taking the machine's
# memory.
export ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
out=build-fuzz/fuzzing
rm -rf "$out"
mkdir -p "$out" build-fuzz/artifacts

for t in "${targets[@]}"; do
    seeds=tests/fuzz/corpus/${corpus[$t]}
    echo "--- $t: replaying $(ls "$seeds" | wc -l) seeds"
    "build-fuzz/tests/fuzz/$t" -artifact_prefix="build-fuzz/artifacts/$t-" "$seeds"/* >"$out/$t-replay.log" 2>&1 ||
        { cat "$out/$t-replay.log"; exit 1; }
done

pids=()
for t in "${targets[@]}"; do
    mkdir -p "$out/$t"
    cp "tests/fuzz/corpus/${corpus[$t]}"/* "$out/$t/"
    "build-fuzz/tests/fuzz/$t" -max_total_time="$seconds" -timeout=60 -malloc_limit_mb=256 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t-" "$out/$t" >"$out/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if ! wait "${pids[$i]}"; then
        status=1
        echo "--- $t FAILED:"
        grep -v -E "^#[0-9]+" "$out/$t.log" | tail -n 60
    fi
    done_line=$(grep -E "^#[0-9]+ +DONE" "$out/$t.log" | tail -n 1 || true)
    [ -n "$done_line" ] || done_line=$(grep -E "^#[0-9]+" "$out/$t.log" | tail -n 1 || true)
    execs=$(grep -E "stat::number_of_executed_units" "$out/$t.log" | awk '{print $2}' || true)
    echo "$t: ${execs:-?} executions in ${seconds}s, $(echo "$done_line" | grep -oE "cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9A-Za-z]+")"
done
exit $status
