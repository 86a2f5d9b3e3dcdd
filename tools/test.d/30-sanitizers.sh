#!/usr/bin/env bash
# The checking builds, each in a build folder of its own:
# - the whole suite once more under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer;
# - the tests that drive instances from several threads under ThreadSanitizer;
# - the whole suite under RealtimeSanitizer (clang 22). The audio path is marked non-blocking: the VST 2
#   module's processReplacing and effProcessEvents, the instrument core's blocks and events (which the
#   CLAP, VST 3 and LV2 plug-ins and the live application play through), the LV2 run's own steps and
#   the VST 3 process call with its translation of the event list and the parameter queues. Inside them
#   the sanitizer stops at any allocation, release, lock or system call, whatever a MIDI message does:
#   the pedal, every key, the loop rewrites and controller 127 take their arrays from the reserve. Only
#   a rewrite that makes a loop longer than the reserve holds, or one in an instance that was never
#   switched on, may allocate, in a BlockingAllowed scope that says so. A performance of all of these
#   through the built module (HostRealtime) runs first, and the stage fails without it.
# Any report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=$(nproc)
echo "--- AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
cmake --preset asan >/dev/null
cmake --build build-asan --parallel "$jobs"
# The real hosts are programs of their own, built without the sanitizer runtime, so they cannot load a
# sanitized module: they check the ordinary build. Fontconfig (loaded with cairo by the render tool's
# plots) keeps its cache until exit, which LeakSanitizer would report.
ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tools/test.d/lsan.supp:print_suppressions=0 \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" --label-exclude hosts

echo "--- ThreadSanitizer: instances driven from several threads"
cmake --preset tsan >/dev/null
cmake --build build-tsan --parallel "$jobs" --target robustness_host_tests core_thread_tests clap_thread_tests \
    lv2_thread_tests vst3_thread_tests
# Without address-space randomisation, so that the sanitizer's fixed memory layout fits on any kernel.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    setarch "$(uname -m)" -R ctest --test-dir build-tsan --output-on-failure --parallel "$jobs" -L threads

echo "--- RealtimeSanitizer: the audio path"
if bash tools/ensure-packages.sh clang-22 libclang-rt-22-dev && command -v clang++-22 >/dev/null 2>&1; then
    cmake --preset rtsan >/dev/null
    cmake --build build-rtsan --parallel "$jobs"
    # The marks must have reached the compiler: the marked functions enter the sanitizer's real-time context.
    for lib in build-rtsan/src/vst/plugin/VornelioVSTi.so build-rtsan/lv2/VornelioVSTi.lv2/VornelioVSTi.so \
               build-rtsan/vst3/VornelioVSTi.vst3/Contents/x86_64-linux/VornelioVSTi.so \
               build-rtsan/src/loop/libvornelio_loop.a build-rtsan/src/instrument/libvornelio_core.a; do
        if ! nm "$lib" 2>/dev/null | grep "__rtsan_realtime_enter" >/dev/null; then
            echo "$lib: the audio path is not marked non-blocking" >&2
            exit 1
        fi
    done
    symbolizer=$(command -v llvm-symbolizer-22 || command -v llvm-symbolizer || true)
    export RTSAN_OPTIONS=halt_on_error=1${symbolizer:+:external_symbolizer_path=$symbolizer}
    # The performance through the built module first, by name, so that the stage fails if it is missing.
    ctest --test-dir build-rtsan --output-on-failure --no-tests=error -R 'HostRealtime'
    ctest --test-dir build-rtsan --output-on-failure --parallel "$jobs" --label-exclude hosts -E 'HostRealtime'
else
    echo "RealtimeSanitizer skipped: Debian's clang-22 with libclang-rt-22-dev cannot be installed here."
fi
