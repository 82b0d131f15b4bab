#!/usr/bin/env bash
# Runs a fuzzing campaign on the decoders: scripts/fuzz.sh [TARGET|all] [SECONDS]
# Builds the clang fuzz build (build/fuzz) when needed, then runs each target (all when none is named)
# for SECONDS of wall time (default 1800) on its committed corpus (tests/fuzz/corpus/TARGET, read only)
# and its work corpus (build/fuzz/work/TARGET/corpus), which grows and persists, so a second campaign
# carries on where the first stopped. Findings (crash-*, timeout-*, oom-*, leak-*) are kept in
# build/fuzz/work/TARGET/findings (move a mended one elsewhere, say to fixed/, once its file is in the
# committed corpus). At the end: CPU seconds, executions, coverage and findings per target,
# this run and all runs (build/fuzz/work/TARGET/runs.tsv).
# Environment: MAGNORA_FUZZ_PARALLEL targets at once (default 1), MAGNORA_FUZZ_NICE (default 5),
# MAGNORA_FUZZ_JOBS compile jobs (default 3), MAGNORA_FUZZ_MERGE=1 to merge each work corpus into the
# committed one afterwards (libFuzzer's -merge=1 keeps only inputs that add coverage; inputs above
# MAGNORA_FUZZ_MERGE_MAX_LEN bytes, default 8192, are left out so the committed corpus stays small).
set -euo pipefail
cd "$(dirname "$0")/.."

# The targets are the rows of the table in tests/fuzz/fuzz_decoders.cpp, as the fuzz build reads them.
mapfile -t all_targets < <(sed -n '/^const FuzzTarget kFuzzTargets\[\] = {/,/^};/s/^    {"\([a-z]*\)", .*/\1/p' \
    tests/fuzz/fuzz_decoders.cpp)
[ "${#all_targets[@]}" -gt 0 ] || { echo "no fuzz targets found in tests/fuzz/fuzz_decoders.cpp" >&2; exit 2; }
choice=${1:-all}
seconds=${2:-1800}
build=${MAGNORA_FUZZ_BUILD:-build/fuzz}
parallel=${MAGNORA_FUZZ_PARALLEL:-1}
niceness=${MAGNORA_FUZZ_NICE:-5}

if [ "$choice" = all ]; then
    targets=("${all_targets[@]}")
else
    targets=("$choice")
    [[ " ${all_targets[*]} " == *" $choice "* ]] || { echo "unknown target $choice (${all_targets[*]})" >&2; exit 2; }
fi
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "SECONDS must be a whole number" >&2; exit 2; }

source ./scripts/setup.sh
magnora_install_packages "${MAGNORA_FUZZ_PACKAGES[@]}"

if [ ! -f "$build/build.ninja" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DMAGNORA_FUZZ=ON -DMAGNORA_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "${MAGNORA_FUZZ_JOBS:-3}" --target fuzz_targets

run_target() {
    local target=$1 work="$build/work/$1"
    mkdir -p "$work/corpus" "$work/findings"
    local log="$work/last.log"
    local started=$(date -u +%Y-%m-%dT%H:%M:%SZ)
    # Leaks are checked per input; memory beyond the cap is a finding, not a slow machine.
    /usr/bin/time -f '%U %S' -o "$work/last.cpu" \
        nice -n "$niceness" "$build/tests/fuzz/fuzz_$target" "$work/corpus" "tests/fuzz/corpus/$target" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$work/findings/" >"$log" 2>&1 || true
    local cpu execs cov ft findings
    # A run without a line of some kind (no finding, say) leaves its field empty.
    # time's last line; a failed run has a line about its exit status before it.
    cpu=$(tail -1 "$work/last.cpu" 2>/dev/null | awk '{printf "%.0f", $1 + $2}' || true)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
    findings=$( (grep -o "Test unit written to .*" "$log" || true) | sed 's|.*/||' | tr '\n' ' ')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$started" "$seconds" "${cpu:-0}" "${execs:-0}" "${cov:-0}" \
        "${ft:-0}" "${findings:-}" >>"$work/runs.tsv"
}

running=0
for target in "${targets[@]}"; do
    echo "fuzzing $target for $seconds s"
    run_target "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

if [ "${MAGNORA_FUZZ_MERGE:-0}" = 1 ]; then
    for target in "${targets[@]}"; do
        "$build/tests/fuzz/fuzz_$target" -merge=1 -max_len="${MAGNORA_FUZZ_MERGE_MAX_LEN:-8192}" \
            -rss_limit_mb=2048 -timeout=10 "tests/fuzz/corpus/$target" "$build/work/$target/corpus" \
            >"$build/work/$target/merge.log" 2>&1 || echo "merge of $target failed: $build/work/$target/merge.log"
    done
    echo "committed corpus: $(du -sb tests/fuzz/corpus | cut -f1) bytes"
fi

printf '\n%-12s %9s %12s %7s %7s  %s\n' target cpu-s executions cov ft "findings (this run)"
for target in "${targets[@]}"; do
    tail -1 "$build/work/$target/runs.tsv" |
        awk -F'\t' -v t="$target" '{printf "%-12s %9s %12s %7s %7s  %s\n", t, $3, $4, $5, $6, $7}'
done
printf '\nall runs so far:\n'
for target in "${targets[@]}"; do
    awk -F'\t' -v t="$target" '{cpu += $3; execs += $4; cov = $5; ft = $6}
        END {printf "%-12s %9d %12d %7s %7s  findings kept: ", t, cpu, execs, cov, ft}' "$build/work/$target/runs.tsv"
    ls "$build/work/$target/findings" | wc -l
done
