#!/usr/bin/env bash
# Wall time, processor time (user + system) and peak memory (GNU time's maximum resident set size) of a
# recorded replay inside the simulated host beside magnora-job on the same pixels: a 4000 x 3000 RGB
# document of three canvas-sized layers (a background and two layers), replayed through the real pixel
# bridge with the width doubled (Lanczos without sharpening by default), against magnora-job enlarging
# each layer's file alike, one process after another. Both read the same uncompressed TIFF files, made
# at run time; the replay writes into the host's memory and magnora-job uncompressed TIFF, so no
# compressed codec's time counts on either side. Each side runs RUNS times (default 3, the fastest
# kept), alternating, so load from other work on the machine falls on both alike. The host keeps every
# layer with its transparency and enlarges four channels, so the layer files carry an opaque alpha
# channel and magnora-job enlarges four channels too: that row is the one the aim line divides by.
# The three-channel job row (the same pictures without alpha) is printed beside it, for what the
# transparency itself costs. The last line gives the replay's wall time over the four-channel job's,
# aimed at no more than 1.25.
# Build first (Release): cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   -DMAGNORA_TESTS=OFF && cmake --build build/release --target magnora-host magnora-job
#   magnora_main_bundle magnora_bridge_bundle magnora_automate_loader_bundle
# Usage: bench/host_replay_compare.sh   SIZE (WxH), METHOD (a -m name) and SETTINGS (a -s text) change
# the run; MAGNORA_HOST, MAGNORA_JOB and PLUGINS name other builds. Windows need a display: without
# one the script runs itself under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "missing: xvfb-run" >&2; exit 1; }
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi

size=${SIZE:-4000x3000}
method=${METHOD:-lanczos}
settings=${SETTINGS:--nousm}
runs=${RUNS:-3}
host=${MAGNORA_HOST:-build/release/tools/magnora-host}
job=${MAGNORA_JOB:-build/release/tools/magnora-job}
plugins=${PLUGINS:-build/release/plugins}
for tool in /usr/bin/time "$host" "$job" convert; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
# The recorded method is the name the window shows.
case $method in
lanczos) shown=Lanczos ;; bicubic) shown=Bicubic ;; bilinear) shown=Bilinear ;; nn) shown="Nearest Neighbour" ;;
veltramax) shown="Veltra Max" ;; veltraxl) shown="Veltra XL" ;; veltra) shown=Veltra ;;
*) echo "METHOD: one of lanczos bicubic bilinear nn veltramax veltraxl veltra" >&2; exit 2 ;;
esac

load_before=$(cut -d" " -f1-3 /proc/loadavg)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
width=${size%x*}
height=${size#*x}
# Three different pictures, so no layer is cheaper than another.
convert -size "$size" plasma:red-blue -seed 1 -depth 8 -compress none "$work/layer0.tif"
convert -size "$size" gradient:yellow-navy -swirl 120 -depth 8 -compress none "$work/layer1.tif"
convert "$work/layer0.tif" -flop -negate -compress none "$work/layer2.tif"
# The same pictures with an opaque alpha channel: what the host's layers hold, read by both sides.
for i in 0 1 2; do
    convert "$work/layer$i.tif" -alpha opaque -depth 8 -compress none "$work/layer${i}a.tif"
done
cat >"$work/document.txt" <<EOF
name "Bench"
size $width $height
mode rgb
depth 8
resolution 300
background yes
layer name="Background" pixels=layer0a.tif
layer name="Middle" pixels=layer1a.tif
layer name="Top" pixels=layer2a.tif
target 1
EOF
printf "'Mndw' UntF '#Prc' 200\n'Mnrm' TEXT \"%s\"\n'Mnms' TEXT \"%s\"\n" "$shown" "$settings" >"$work/recorded.txt"
mkdir -p "$work/home/.config/Quormel"
echo "CheckForUpdateReminderFreq=0" >"$work/home/.config/Quormel/Magnora Pro 7 Preferences"

# One measured run: prints "wall_s cpu_s peak_kib".
measure() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" || {
        echo "failed: $*" >&2
        tail -20 "$work/stderr.txt" "$work/stdout.txt" >&2
        exit 1
    }
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt"
}

run_env=(env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" GDK_BACKEND=x11 NO_AT_BRIDGE=1)
# The three files one after another, as one measured command; $1 is "a" for the files with alpha.
cat >"$work/jobs.sh" <<EOF
set -e
for i in 0 1 2; do
    "$job" -i "$work/layer\$i\$1.tif" -o "$work/job\$i.tif" -w 200% -m "$method" -s "$settings" -ow >/dev/null
done
EOF

# Keeps the faster of "wall cpu kib" in the variable named $1.
keep() {
    local -n kept=$1
    if [ -z "$kept" ] || awk -v a="${2%% *}" -v b="${kept%% *}" 'BEGIN { exit !(a < b) }'; then kept=$2; fi
}

best_replay= best_job= best_job3=
for ((r = 0; r < runs; r++)); do
    cp "$work/recorded.txt" "$work/action.txt"
    result=$(measure "${run_env[@]}" "$host" --plugins "$plugins" --bridge plugin automate "$work/document.txt" \
        --action "$work/action.txt")
    grep -q '^result: 0$' "$work/stdout.txt" || { echo "the replay failed:" >&2; tail -20 "$work/stdout.txt" >&2; exit 1; }
    keep best_replay "$result"
    result=$(measure "${run_env[@]}" bash "$work/jobs.sh" a)
    keep best_job "$result"
    result=$(measure "${run_env[@]}" bash "$work/jobs.sh" "")
    keep best_job3 "$result"
done

echo "document: $size, 3 layers, 200% $method ($settings), best of $runs; load before: $load_before"
printf '%-28s %8s %8s %10s\n' "" "wall s" "cpu s" "peak MiB"
read -r wall cpu kib <<<"$best_replay"
printf '%-28s %8s %8s %10d\n' "replay in magnora-host" "$wall" "$cpu" $((kib / 1024))
read -r wall cpu kib <<<"$best_job"
printf '%-28s %8s %8s %10d\n' "magnora-job, 3 RGBA files" "$wall" "$cpu" $((kib / 1024))
read -r wall cpu kib <<<"$best_job3"
printf '%-28s %8s %8s %10d\n' "magnora-job, 3 RGB files" "$wall" "$cpu" $((kib / 1024))
awk -v a="${best_replay%% *}" -v b="${best_job%% *}" -v c="${best_job3%% *}" 'BEGIN {
    printf "replay / job wall time: %.2f against the RGBA files, like with like, since the host enlarges\n", a / b
    printf "its layers with their transparency (aim: at most 1.25); %.2f against the RGB files\n", a / c }'
echo "load after: $(cut -d" " -f1-3 /proc/loadavg)"
