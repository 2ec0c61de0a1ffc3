#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (a Debug build in build-fuzz/, warnings are
# errors) and runs each of them on its corpus.
#
#     bash scripts/fuzz.sh [--seconds N] [--runs N] [--seed N] [TARGET...]
#
# By default every target runs 10 million inputs; --seconds gives each a
# time instead (the test script runs each for 15 seconds), and with --runs
# as well a target stops at whichever comes first. --seed fixes libFuzzer's
# random seed, so that a run (the test script's) tries the same inputs
# every time. What a target
# finds is saved in build-fuzz/findings/TARGET/ and ends that target's run;
# the script then exits with 1. build-fuzz/fuzz-report.txt lists each
# target's runs, speed and findings. The corpus a run grows is kept in
# build-fuzz/corpus/TARGET/ for the next run; the checked-in seeds in
# fuzz/corpus/ are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=
seconds=
seed=
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        -*) echo "usage: $0 [--seconds N] [--runs N] [--seed N] [TARGET...]" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done
[ -n "$runs$seconds" ] || runs=10000000
limit=()
[ -z "$runs" ] || limit+=("-runs=$runs")
[ -z "$seconds" ] || limit+=("-max_total_time=$seconds")
[ -z "$seed" ] || limit+=("-seed=$seed")

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DTELVORAN_FUZZ=ON -DTELVORAN_BUILD_TESTS=OFF -DTELVORAN_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

[ ${#targets[@]} -gt 0 ] || mapfile -t targets <build-fuzz/fuzz/targets.txt
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan-suppressions.txt:print_suppressions=0}"
export QT_QPA_PLATFORM=offscreen

report=build-fuzz/fuzz-report.txt
: >"$report"
failed=0
for target in "${targets[@]}"; do
    corpus="build-fuzz/corpus/$target"
    findings="build-fuzz/findings/$target"
    log="build-fuzz/fuzz-$target.log"
    mkdir -p "$corpus" "$findings"
    status=0
    "build-fuzz/fuzz/$target" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    # A slow unit is noted, not a finding: on a busy machine any input can
    # wait seconds for the processor.
    found=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
    line="$target: ${runs:-?} runs, ${speed:-?} runs/s, $found findings"
    echo "$line" | tee -a "$report"
    if [ "$status" -ne 0 ] || [ "$found" -gt 0 ]; then
        failed=1
        echo "  see $log and $findings/" | tee -a "$report"
        tail -40 "$log" >&2
    fi
done
exit "$failed"
