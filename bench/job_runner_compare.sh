#!/usr/bin/env bash
# Whole-process wall time, processor time and peak memory (GNU time's maximum resident set size) of a
# 4x enlargement of one image: the job runner with Lanczos (its default sharpening, without it, and
# without it on the same picture with a varying alpha channel), Veltra XL ("Generic") and Veltra Max
# (the network enlarger alone, then "Generic"), ImageMagick's convert with its Lanczos filter and
# libvips' resize (its default kernel, Lanczos 3). Everything reads and writes uncompressed TIFF, made
# from the image at run time, so no program's time goes into a compressed codec. Each runs RUNS times
# (default 3); the table shows the fastest wall time, the largest peak, the ratios to vips and the
# output rate.
# Build the runner first (./run.sh, or an optimised build in build/release).
# Usage: bench/job_runner_compare.sh [IMAGE]
# Without IMAGE it enlarges an ordinary photograph without flat areas: the central 960 x 960 of
# data/samples/retina.jpg, inside the fundus (the whole sample's black surround would take the flat-area
# paths of some methods). CROP (ImageMagick geometry, applied about the centre) crops any IMAGE likewise.
# CONVERT and VIPS name other binaries; MAGNORA_JOB names another runner. BASELINE names a second
# runner (an earlier build, say) whose rows are measured beside the first's, in the same run. ONLY, an
# extended regular expression, keeps the runner rows whose names match it (the reference rows always run).
# PIN, a processor list, runs every program under taskset -c PIN, so that all share the same processors.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ge 1 ]; then
    image=$1
    crop=${CROP:-}
else
    image=data/samples/retina.jpg
    crop=${CROP:-960x960+0+0}
fi
runs=${RUNS:-3}
runner=${MAGNORA_JOB:-build/release/tools/magnora-job}
convert_bin=${CONVERT:-convert}
vips_bin=${VIPS:-vips}
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
for tool in /usr/bin/time "$runner" "$convert_bin" "$vips_bin" ${PIN:+taskset}; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$crop" ]; then
    "$convert_bin" "$image" -gravity center -crop "$crop" +repage -compress none "$work/in.tif"
else
    "$convert_bin" "$image" -compress none "$work/in.tif"
fi
# The same picture with an alpha channel that rises from transparent at the left to opaque at the right,
# so that nearly every output pixel mixes pixels of different alpha.
size=$(identify -format '%wx%h' "$work/in.tif")
"$convert_bin" "$work/in.tif" \( +clone -sparse-color barycentric "0,0 black $((${size%x*} - 1)),0 white" \) \
    -alpha off -compose CopyOpacity -composite -compress none "$work/alpha.tif"
output_mpx=$(identify -format '%w %h' "$work/in.tif" | awk '{ print $1 * $2 * 16 / 1e6 }')

# One measured run: prints "wall_s user_s sys_s peak_kib".
measure() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "${pin[@]}" "$@" >/dev/null 2>"$work/stderr.txt" || {
        echo "failed: $*" >&2
        cat "$work/stderr.txt" >&2
        exit 1
    }
    cat "$work/time.txt"
}

# name|wall|user|sys|peak_kib of each program, in the order measured.
results=()
row() {
    local name=$1
    shift
    if [ -n "${ONLY:-}" ] && [ "${reference_row:-}" != 1 ] && ! grep -Eq -- "$ONLY" <<<"$name"; then
        return
    fi
    local best_wall= best_user= best_sys= peak=0 wall user sys kib
    for ((i = 0; i < runs; i++)); do
        # A row that writes a new file each time removes the last one first, outside the timing.
        [ -n "${fresh_target:-}" ] && rm -f "$fresh_target"
        read -r wall user sys kib < <(measure "$@")
        if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
            best_wall=$wall best_user=$user best_sys=$sys
        fi
        ((kib > peak)) && peak=$kib
    done
    results+=("$name|$best_wall|$best_user|$best_sys|$peak")
}

in="$work/in.tif"
# The runner's rows: label suffix, then the program.
runner_rows() {
    local tag=$1 program=$2
    row "magnora-job -m lanczos (default sharpening)$tag" "$program" -i "$in" -w 400% -m lanczos \
        -o "$work/magnora.tif" -ow
    row "magnora-job -m lanczos -s -nousm$tag" "$program" -i "$in" -w 400% -m lanczos -s -nousm \
        -o "$work/magnora.tif" -ow
    row "magnora-job -m lanczos -s -nousm with alpha$tag" "$program" -i "$work/alpha.tif" -w 400% -m lanczos \
        -s -nousm -o "$work/magnora.tif" -ow
    row "magnora-job -m veltraxl$tag" "$program" -i "$in" -w 400% -m veltraxl -o "$work/magnora.tif" -ow
    # The rows above replace the last run's synced file, whose blocks the rename frees (some 0.05 s for
    # 62 MB); a photograph's enlargement usually goes to a new name, as here.
    fresh_target="$work/new.tif" row "magnora-job -m veltraxl, new file$tag" "$program" -i "$in" -w 400% \
        -m veltraxl -o "$work/new.tif"
    row "magnora-job -m veltramax (network)$tag" "$program" -i "$in" -w 400% -m veltramax \
        -s "-nousm -sh 100 -fg 0 -ar 0 -cr 0" -o "$work/magnora.tif" -ow
    row "magnora-job -m veltramax$tag" "$program" -i "$in" -w 400% -m veltramax -o "$work/magnora.tif" -ow
}
if [ -n "${BASELINE:-}" ]; then
    command -v "$BASELINE" >/dev/null || { echo "missing: $BASELINE" >&2; exit 1; }
    runner_rows " (baseline)" "$BASELINE"
fi
runner_rows "" "$runner"
reference_row=1
row "convert -filter Lanczos -resize" "$convert_bin" "$in" -filter Lanczos -resize 400% -compress none "$work/convert.tif"
# The runner syncs its file before it renames it over the target, so that a crash never leaves half a
# picture in its place; libvips does not. This row adds the same sync to vips' file, like for like.
row "vips resize 4, its file synced" sh -c '"$1" resize "$2" "$3" 4 && sync "$3"' sh "$vips_bin" "$in" "$work/vips.tif"
row "vips resize 4" "$vips_bin" resize "$in" "$work/vips.tif" 4

echo "4x enlargement of $image${crop:+ (its centre $crop)} ($size, uncompressed TIFF), best of $runs runs," \
    "$(nproc) processors${PIN:+, every program on processors $PIN}"
IFS='|' read -r _ vips_wall _ _ vips_peak <<<"${results[-1]}"
printf '%-58s %8s %8s %8s %10s %9s %9s %8s\n' "program" "wall s" "user s" "sys s" "peak MiB" "wall/vips" "peak/vips" "Mpx/s"
for entry in "${results[@]}"; do
    IFS='|' read -r name wall user sys peak <<<"$entry"
    awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" -v vw="$vips_wall" -v vp="$vips_peak" \
        -v mpx="$output_mpx" 'BEGIN { printf "%-58s %8.2f %8.2f %8.2f %10.1f %9.2f %9.2f %8.1f\n",
                                      n, w, u, s, p / 1024, w / vw, p / vp, mpx / w }'
done
