#!/usr/bin/env bash
# Whole-process wall time, processor time and peak memory (GNU time's maximum resident set size) of a
# 4x enlargement of one image: the job runner with Lanczos, ImageMagick's convert with its Lanczos
# filter and libvips' resize (its default kernel, Lanczos 3). Each runs RUNS times (default 3); the
# table shows the fastest wall time and the largest peak. Build the runner first (./run.sh).
# Usage: bench/job_runner_compare.sh [IMAGE]   (default data/samples/astronaut.png)
# CONVERT and VIPS name other binaries; MAGNORA_JOB names another runner.
set -euo pipefail
cd "$(dirname "$0")/.."

image=${1:-data/samples/astronaut.png}
runs=${RUNS:-3}
runner=${MAGNORA_JOB:-build/release/tools/magnora-job}
convert_bin=${CONVERT:-convert}
vips_bin=${VIPS:-vips}
for tool in /usr/bin/time "$runner" "$convert_bin" "$vips_bin"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$(identify -format '%wx%h' "$image" 2>/dev/null || echo '?')

# One measured run: prints "wall_s user_s sys_s peak_kib".
measure() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        echo "failed: $*" >&2
        cat "$work/stderr.txt" >&2
        exit 1
    }
    cat "$work/time.txt"
}

row() {
    local name=$1
    shift
    local best_wall= best_user= best_sys= peak=0 wall user sys kib
    for ((i = 0; i < runs; i++)); do
        read -r wall user sys kib < <(measure "$@")
        if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
            best_wall=$wall best_user=$user best_sys=$sys
        fi
        ((kib > peak)) && peak=$kib
    done
    printf '%-34s %8s %8s %8s %10.1f\n' "$name" "$best_wall" "$best_user" "$best_sys" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
}

echo "4x enlargement of $image ($size), best of $runs runs, $(nproc) processors"
printf '%-34s %8s %8s %8s %10s\n' "program" "wall s" "user s" "sys s" "peak MiB"
row "magnora-job -m lanczos" "$runner" -i "$image" -w 400% -m lanczos -o "$work/magnora.png" -ow
row "magnora-job -m lanczos -s -nousm" "$runner" -i "$image" -w 400% -m lanczos -s -nousm -o "$work/magnora-nousm.png" -ow
row "convert -filter Lanczos -resize" "$convert_bin" "$image" -filter Lanczos -resize 400% "$work/convert.png"
row "vips resize 4" "$vips_bin" resize "$image" "$work/vips.png" 4
