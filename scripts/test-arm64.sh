#!/usr/bin/env bash
# Cross-builds the tests of the host-free parts (the signal path and the
# saved-state codec) for arm64 and runs them under qemu's user mode, among them
# the pipelined chain's every-path bit-exactness against the frame-by-frame
# path (on arm64: the NEON path). The build tree is
# build-arm64, the one scripts/build-arm64.sh makes the plug-in in; the
# emulator is the toolchain file's (cmake/toolchains/aarch64-linux-gnu.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${KORVANE_JOBS:-$(nproc)}"

scripts/setup-arm64.sh
scripts/filmstrip-picture.sh

cmake --preset arm64
cmake --build --preset arm64 --target korvane_host_free_tests -j "$jobs"
ctest --preset arm64 -j "$jobs"
