#!/usr/bin/env bash
# Builds the optimised programs the README names (the job runner, the preview program, the main window,
# the simulated host with the plug-in bundles and the pixel bridge, and magnora-filter) and enlarges the
# sample photograph four times with the best method built so far. Arguments are handed to the runner
# after the defaults, so they add to or override them
# (for example: ./run.sh -m bicubic, ./run.sh -test, ./run.sh -w 800%).
# Safe to run again: it installs nothing that is already there, configures only a missing build
# (the build itself configures again when a CMake file changed), rebuilds only what changed and
# overwrites its own output.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh

magnora_install_packages

build_dir=${MAGNORA_RELEASE_BUILD:-build/release}
# A build of another kind in the same folder (or none) is configured as this one; otherwise the
# generated build files re-run CMake themselves when its inputs change.
if [ ! -f "$build_dir/build.ninja" ] ||
    ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build_dir/CMakeCache.txt" 2>/dev/null ||
    ! grep -qx 'MAGNORA_TESTS:BOOL=OFF' "$build_dir/CMakeCache.txt" 2>/dev/null; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAGNORA_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc)" --target magnora-job magnora-preview magnora magnora-host \
    magnora-filter magnora_bridge_bundle

mkdir -p out
# Veltra Max with its "Generic" preset, the runner's defaults.
exec "$build_dir/tools/magnora-job" -i data/samples/astronaut.png -w 400% -d out -ow "$@"
