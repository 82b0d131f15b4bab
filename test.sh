#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs every test.
# Safe to run again: it installs nothing that is already there and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/setup.sh

magnora_install_packages
magnora_generate_locales

build_dir=${MAGNORA_TEST_BUILD:-build/test}
cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DMAGNORA_SANITIZE=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

# The leak checker's end-of-run scan can trip over the dynamic thread-local blocks the OpenCL driver's
# compiler libraries leave behind (a crash in the scan itself, depending on how a test program is
# laid out); not following __tls_get_addr avoids that and keeps leak checking on.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Window tests start a private Xvfb each (tests/support/window_test_main.cpp): on one shared
# server, parallel tests would steal each other's pointer and keyboard focus.
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"

# Threaded code once more under ThreadSanitizer (a build of its own: it cannot share one with
# AddressSanitizer). Skipped when arguments chose particular tests.
if [ $# -eq 0 ]; then
    tsan_dir=${MAGNORA_TSAN_BUILD:-build/tsan}
    cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMAGNORA_THREAD_SANITIZER=ON >/dev/null
    cmake --build "$tsan_dir" -j "$(nproc)" --target thread_sanitizer_tests
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/support/tsan.supp} \
        ctest --test-dir "$tsan_dir" --output-on-failure -j "$(nproc)"
fi
