#!/usr/bin/env bash
# Whole-process wall time, processor time (user + system) and peak memory (GNU time's maximum resident
# set size) of enlargements of one photograph: at 4x, magnora-filter's Veltra XL scaler on every
# processor with the "Generic" preset's values, libvips' resize (its default kernel, Lanczos 3) and
# ImageMagick's convert -resize (its default filter); then the network enlarger (0xA007) at 2x and 4x
# on 1 and 8 threads beside vips at 2x, and on the OpenCL devices (0xA010, 4x, 8 threads). All read and
# write uncompressed TIFF, made from the sample at run time, so no program's time goes into a compressed
# codec. Each runs RUNS times (default 3); the
# table shows the fastest wall time with its processor time, the largest peak, and the ratios to vips
# at the same factor. SKIP_ENLARGER=1 leaves the enlarger's rows out; SKIP_SERVICE=1 only the OpenCL
# one, which on processor devices alone takes minutes a run.
# Build the runner first: cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   -DMAGNORA_TESTS=OFF && cmake --build build/release --target magnora-filter
# Usage: bench/filter_compare.sh [IMAGE]   (default data/samples/retina.jpg, its centre 1140 x 1140)
# CROP gives another centre crop (WxH; "none" keeps the whole image); CONVERT and VIPS name other
# binaries; MAGNORA_FILTER names another runner.
set -euo pipefail
cd "$(dirname "$0")/.."

image=${1:-data/samples/retina.jpg}
if [ $# -ge 1 ]; then crop=${CROP:-none}; else crop=${CROP:-1140x1140}; fi
runs=${RUNS:-3}
runner=${MAGNORA_FILTER:-build/release/tools/magnora-filter}
convert_bin=${CONVERT:-convert}
vips_bin=${VIPS:-vips}
for tool in /usr/bin/time "$runner" "$convert_bin" "$vips_bin"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

load_before=$(cut -d" " -f1-3 /proc/loadavg)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
crop_args=()
[ "$crop" != none ] && crop_args=(-gravity center -crop "$crop+0+0" +repage)
"$convert_bin" "$image" "${crop_args[@]}" -compress none "$work/in.tif"
size=$(identify -format '%wx%h' "$work/in.tif")

# One measured run: prints "wall_s cpu_s peak_kib".
measure() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        echo "failed: $*" >&2
        cat "$work/stderr.txt" >&2
        exit 1
    }
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt"
}

# name factor wall cpu peak_kib of each program, in the order measured.
results=()
best() {
    local name=$1 factor=$2
    shift 2
    local best_wall= best_cpu= peak=0 wall cpu kib
    for ((i = 0; i < runs; i++)); do
        read -r wall cpu kib < <(measure "$@")
        if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
            best_wall=$wall best_cpu=$cpu
        fi
        ((kib > peak)) && peak=$kib
    done
    results+=("$name|$factor|$best_wall|$best_cpu|$peak")
}

best "magnora-filter Veltra XL -t 0" 4 "$runner" -i "$work/in.tif" -o "$work/magnora.tif" -f 0xA005 -w 400% -t 0 \
    -p sharpness=1.423 -p edgeBoost=0.4 -p detailBoost=0.3
best "vips resize 4" 4 "$vips_bin" resize "$work/in.tif" "$work/vips.tif" 4
best "convert -resize 400%" 4 "$convert_bin" "$work/in.tif" -resize 400% -compress none "$work/convert.tif"
if [ "${SKIP_ENLARGER:-0}" != 1 ]; then
    best "vips resize 2" 2 "$vips_bin" resize "$work/in.tif" "$work/vips.tif" 2
    for factor in 2 4; do
        for threads in 1 8; do
            best "magnora-filter 0xA007 ${factor}x -t $threads" "$factor" \
                "$runner" -i "$work/in.tif" -o "$work/magnora.tif" -f 0xA007 -w "${factor}00%" -t "$threads"
        done
    done
    # The neural enlarger on the OpenCL devices (processor devices listed; none: it runs on the processor).
    if [ "${SKIP_SERVICE:-0}" != 1 ]; then
        best "magnora-filter 0xA010 4x -t 8" 4 "$runner" -i "$work/in.tif" -o "$work/a010.tif" -f 0xA010 -w 400% -t 8
    fi
fi

echo "Enlargements of $image ($size, uncompressed TIFF), best of $runs runs, $(nproc) processors"
echo "load before: $load_before"
printf '%-30s %8s %8s %9s %8s %8s %8s\n' "program" "wall s" "cpu s" "peak MiB" "wall/vips" "cpu/vips" "peak/vips"
for entry in "${results[@]}"; do
    IFS='|' read -r name factor wall cpu peak <<<"$entry"
    # The ratios are to vips at the same factor.
    for reference in "${results[@]}"; do
        IFS='|' read -r vips_name vips_factor vips_wall vips_cpu vips_peak <<<"$reference"
        [ "$vips_name" = "vips resize $factor" ] && break
    done
    awk -v n="$name" -v w="$wall" -v c="$cpu" -v p="$peak" -v vw="$vips_wall" -v vc="$vips_cpu" -v vp="$vips_peak" \
        'BEGIN { printf "%-30s %8.2f %8.2f %9.1f %8.2f %8.2f %9.2f\n", n, w, c, p / 1024, w / vw, c / vc, p / vp }'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
