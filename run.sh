#!/usr/bin/env bash
# Builds the optimised job runner (and the preview program) and enlarges the sample photograph four times with the best method
# built so far. Arguments are handed to the runner after the defaults, so they add to or override them
# (for example: ./run.sh -m bicubic, ./run.sh -test, ./run.sh -w 800%).
# Safe to run again: it installs nothing that is already there, rebuilds only what changed and
# overwrites its own output.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh

magnora_install_packages

build_dir=${MAGNORA_RELEASE_BUILD:-build/release}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAGNORA_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target magnora-job magnora-preview magnora

mkdir -p out
# Veltra Max with its "Generic" preset, the runner's defaults.
"$build_dir/tools/magnora-job" -i data/samples/astronaut.png -w 400% -d out -ow "$@"
