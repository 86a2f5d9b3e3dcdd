#!/usr/bin/env bash
# Benchmarks: builds optimised into build-bench, runs the Google Benchmark suite (which ends with its
# ratio tables), the saved LV2 state's and the key presses' programs, then counts instructions per frame
# with callgrind for the main modes of the audio path.
# Extra arguments go to the benchmark binary, e.g. --benchmark_filter=audio/.*/256
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
bash tools/ensure-packages.sh valgrind
cmake --preset bench >/dev/null
cmake --build --preset bench --parallel

# Each figure is the fastest of three repetitions: on a busy machine noise only ever adds time.
build-bench/bench/vornelio_bench --benchmark_min_time=0.2 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true "$@"

# The LV2 plug-in's saved loop: size, save and restore times, and the block that copies the loop for a save.
echo
build-bench/bench/lv2_state_bench --benchmark_min_time=0.2 --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true

# Key presses on the VST 2 module as a host makes them, cold and warm, with their page faults, and the memory
# of one switched-on instance. VORNELIO_MODULE=PATH measures another build of the module instead.
echo
build-bench/bench/press_bench

# Instruction counts: callgrind collects only inside the block function, so set-up is not counted.
frames=256
blocks=200
counts=build-bench/bench/audio_path_counts
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {  # implementation channels direction mode -> instructions per frame
    local function
    case "$1" in
        fast) function='vornelio::processLoopBlock(*' ;;
        plain) function='vornelio::processLoopBlockReference(*' ;;
        stream) function='vornelio::bench::streamBlock(*' ;;
        core) function='vornelio::InstrumentCore::process(float const* const*, float* const*, int)' ;;
    esac
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect="$function" \
        "$counts" "$1" "$2" "$3" "$4" "$frames" "$blocks" >/dev/null 2>&1
    awk -v n=$((frames * blocks)) '/^summary:/ { printf "%.2f", $2 / n }' "$out/cg"
}
echo
echo "Instructions per frame (callgrind), $frames-frame blocks; speedup = plain / fast, bound = fast / stream"
printf '%-7s %-4s %-7s %9s %9s %9s %9s %9s\n' chan dir mode fast plain stream speedup bound
for channels in mono stereo; do
    for direction in fwd rev; do
        for mode in idle ramp record fade; do
            f=$(count fast $channels $direction $mode)
            p=$(count plain $channels $direction $mode)
            s=$(count stream $channels $direction $mode)
            awk -v c=$channels -v d=$direction -v m=$mode -v f="$f" -v p="$p" -v s="$s" \
                'BEGIN { printf "%-7s %-4s %-7s %9.2f %9.2f %9.2f %9.2f %9.2f\n", c, d, m, f, p, s, p / f, f / s }'
        done
    done
done
echo
echo "Instructions per frame (callgrind), $frames-frame blocks without events; fast = the engine's block,"
echo "core = InstrumentCore::process (the flush, the block's start and the engine's block); ratio = core / fast"
printf '%-7s %-7s %9s %9s %9s\n' chan mode fast core ratio
for channels in mono stereo; do
    for mode in idle record; do
        f=$(count fast $channels fwd $mode)
        c=$(count core $channels fwd $mode)
        awk -v ch=$channels -v m=$mode -v f="$f" -v c="$c" \
            'BEGIN { printf "%-7s %-7s %9.2f %9.2f %9.2f\n", ch, m, f, c, c / f }'
    done
done
echo
echo "Instructions per frame (callgrind) of the core's sample-accurate block on an 8-second stereo loop, with"
echo "no display and with one open; ratio = open / none"
printf '%-7s %6s %9s %9s %9s\n' mode frames none open ratio
display_count() {  # none|open record|play frames -> instructions per frame
    valgrind --tool=callgrind --callgrind-out-file="$out/cg" \
        --toggle-collect='countedBlocks(*' \
        build-bench/bench/display_counts "$1" "$2" "$3" 2000 >/dev/null 2>&1
    awk -v n=$(($3 * 2000)) '/^summary:/ { printf "%.2f", $2 / n }' "$out/cg"
}
for mode in record play; do
    for size in 64 256 1024; do
        n=$(display_count none $mode $size)
        o=$(display_count open $mode $size)
        awk -v m=$mode -v s=$size -v n="$n" -v o="$o" 'BEGIN { printf "%-7s %6d %9.2f %9.2f %9.2f\n", m, s, n, o, o / n }'
    done
done
