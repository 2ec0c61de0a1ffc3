#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (a Debug build in build-fuzz/, warnings are
# errors, optimised as fuzzing builds are) and runs each of them on its
# corpus.
#
#     bash scripts/fuzz.sh [--seconds N | --budget N] [--runs N] [--seed N] [--jobs N] [TARGET...]
#
# By default every target runs 10 million inputs; --seconds gives each a
# time instead, and --budget a time for all of them together, shared out
# evenly (the test script gives them 150 seconds); with --runs as well a
# target stops at whichever comes first. --jobs runs that many targets at
# once (one by default). --seed fixes libFuzzer's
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
budget=
seed=
jobs=1
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --budget) budget=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        -*) echo "usage: $0 [--seconds N | --budget N] [--runs N] [--seed N] [--jobs N] [TARGET...]" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
    -DTELVORAN_FUZZ=ON -DTELVORAN_BUILD_TESTS=OFF -DTELVORAN_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)"

[ ${#targets[@]} -gt 0 ] || mapfile -t targets <build-fuzz/fuzz/targets.txt
if [ -n "$budget" ]; then
    # Shared out by the targets that run one after another.
    seconds=$(( budget * jobs / ${#targets[@]} ))
    [ "$seconds" -ge 1 ] || seconds=1
fi
[ -n "$runs$seconds" ] || runs=10000000
limit=()
[ -z "$runs" ] || limit+=("-runs=$runs")
[ -z "$seconds" ] || limit+=("-max_total_time=$seconds")
[ -z "$seed" ] || limit+=("-seed=$seed")
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan-suppressions.txt:print_suppressions=0}"
export QT_QPA_PLATFORM=offscreen

report=build-fuzz/fuzz-report.txt
: >"$report"

# One target's run; its line of the report goes to build-fuzz/fuzz-TARGET.line.
fuzz_one() {
    local target=$1
    local corpus="build-fuzz/corpus/$target"
    local findings="build-fuzz/findings/$target"
    local log="build-fuzz/fuzz-$target.log"
    mkdir -p "$corpus" "$findings"
    local status=0
    "build-fuzz/fuzz/$target" "${limit[@]}" -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    local units speed coverage found
    units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | sed 's/cov: //')
    # A slow unit is noted, not a finding: on a busy machine any input can
    # wait seconds for the processor.
    found=$(find "$findings" -type f ! -name 'slow-unit-*' | wc -l)
    local line="$target: ${units:-?} runs, ${speed:-?} runs/s, coverage ${coverage:-?}, $found findings"
    if [ "$status" -ne 0 ] || [ "$found" -gt 0 ]; then
        line+=$'\n'"  see $log and $findings/"
        tail -40 "$log" >&2
    fi
    echo "$line" >"build-fuzz/fuzz-$target.line"
    echo "$line"
}

for target in "${targets[@]}"; do
    fuzz_one "$target" &
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
done
wait
failed=0
for target in "${targets[@]}"; do
    cat "build-fuzz/fuzz-$target.line" >>"$report"
    grep -q '^  see ' "build-fuzz/fuzz-$target.line" && failed=1
done
exit "$failed"
